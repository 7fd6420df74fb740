// libFuzzer target: the typed list-file reader. The input is dat/mod/list.txt, read through
// list_file_next with templates of every field type (no module reads its list this way yet, so
// the templates cover the kinds: numbers with and without limits, letters, texts, quoted texts).
#include <cstddef>
#include <cstdint>

#include "base/files.h"
#include "base/log.h"
#include "fuzz_dat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    log_set_echo(0);
    fuzz_dat_enter();
    fuzz_dat_write("mod/list.txt", data, size);
    char letter = 0;
    uint8_t number = 0, limited = 0;
    char text[16] = "", quoted[32] = "", wide[LIST_LINE_MAX] = "";
    const ListField picture_list[] = {
        {LIST_FIELD_LETTER, &letter, 0, 0},        {LIST_FIELD_TEXT, text, 0, sizeof text},
        {LIST_FIELD_NUMBER, &limited, 1, 99},      {LIST_FIELD_QUOTED, quoted, 0, sizeof quoted},
        {LIST_FIELD_END, nullptr, 0, 0},
    };
    const ListField numbers[] = {
        {LIST_FIELD_NUMBER, &number, 0, 0}, {LIST_FIELD_NUMBER, &limited, 0, 255},
        {LIST_FIELD_QUOTED, wide, 0, sizeof wide}, {LIST_FIELD_LETTER, &letter, 0, 0},
        {LIST_FIELD_END, nullptr, 0, 0},
    };
    for (const ListField* fields : {picture_list, numbers}) {
        ListFile list = {"mod", "mod", "list.txt", nullptr, 4096};
        if (!list_file_open(&list)) continue;
        while (list_file_next(&list, fields)) {
        }
        list_file_close(&list);
    }
    log_reset();
    return 0;
}
