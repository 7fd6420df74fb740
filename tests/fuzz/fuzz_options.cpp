// libFuzzer target: the option list. Every input line goes through option_add, the whole input as
// VELL_OPTIONS through its split at ';', then every row is looked up by name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/log.h"
#include "base/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    log_set_echo(0);
    std::string input(reinterpret_cast<const char*>(data), size);
    option_clear();
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        option_add(input.substr(start, end - start).c_str());
        start = end + 1;
    }
    setenv("VELL_OPTIONS", input.c_str(), 1);
    option_add_env();
    config_load("vellantrope.ini");
    for (int i = 0; i < option_count; i++) {
        const char* name = option_rows[i].name;
        (void)option_present(name);
        (void)option_has_value(name);
        (void)option_text(name);
        (void)option_int(name);
        (void)option_int_clamped(name, -5, 99);
    }
    option_clear();
    unsetenv("VELL_OPTIONS");
    log_reset();
    return 0;
}
