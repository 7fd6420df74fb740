// vellpack: builds the data pack from folder trees, and appends a pack to an executable.
//
//   vellpack --out PACK [--raw PATTERN]... ROOT...
//       every file under each ROOT becomes the entry of its relative path (lower-case, '\'
//       separators); entries matching a raw pattern ('*', '?') are stored as they are, the rest
//       compressed.
//   vellpack --append-to EXE PACK
//       puts PACK at the end of EXE; a pack EXE already ends with is replaced, so running it
//       twice leaves the same file.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/pack_write.h"

static int usage() {
    fprintf(stderr,
            "usage: vellpack --out PACK [--raw PATTERN]... ROOT...\n"
            "       vellpack --append-to EXE PACK\n");
    return 2;
}

static bool read_file(const std::string& path, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Writes beside the target and renames, so a failed run never leaves half a file.
static bool write_file(const std::string& path, const std::vector<uint8_t>& data) {
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write((const char*)data.data(), (std::streamsize)data.size());
        if (!out) return false;
    }
    std::error_code ec;
    // an executable keeps its modes
    std::filesystem::file_status old = std::filesystem::status(path, ec);
    if (!ec && std::filesystem::exists(old))
        std::filesystem::permissions(temporary, old.permissions(), std::filesystem::perm_options::replace, ec);
    ec.clear();
    std::filesystem::rename(temporary, path, ec);
    return !ec;
}

static int append_to(const std::string& exe, const std::string& pack_file) {
    std::vector<uint8_t> program, pack;
    if (!read_file(exe, &program) || !read_file(pack_file, &pack)) {
        fprintf(stderr, "vellpack: cannot read %s or %s\n", exe.c_str(), pack_file.c_str());
        return 1;
    }
    std::string error;
    if (!pack_append(&program, pack, &error)) {
        fprintf(stderr, "vellpack: %s: %s\n", pack_file.c_str(), error.c_str());
        return 1;
    }
    if (!write_file(exe, program)) {
        fprintf(stderr, "vellpack: cannot write %s\n", exe.c_str());
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    std::string out;
    std::vector<std::string> raw, roots;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--append-to") return argc == 4 && i == 1 ? append_to(argv[2], argv[3]) : usage();
        if (arg == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (arg == "--raw" && i + 1 < argc)
            raw.push_back(argv[++i]);
        else if (arg.size() > 1 && arg[0] == '-')
            return usage();
        else
            roots.push_back(arg);
    }
    if (out.empty() || roots.empty()) return usage();

    std::vector<PackWriteEntry> entries;
    std::vector<uint8_t> pack;
    std::string error;
    if (!pack_collect(roots, raw, &entries, &error) || !pack_build(entries, &pack, &error)) {
        fprintf(stderr, "vellpack: %s\n", error.c_str());
        return 1;
    }
    if (!write_file(out, pack)) {
        fprintf(stderr, "vellpack: cannot write %s\n", out.c_str());
        return 1;
    }
    size_t compressed = 0;
    for (const PackWriteEntry& e : entries) compressed += e.compressed;
    printf("vellpack: %s: %zu entries (%zu compressed), %zu bytes\n", out.c_str(), entries.size(), compressed,
           pack.size());
    return 0;
}
