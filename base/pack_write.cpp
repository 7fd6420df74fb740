/*
 * Turns folders of files into a data pack and puts that pack at the end of a program's bytes.
 * pack_collect yields entries sorted by pack name, pack_build encodes them into one buffer, and
 * pack_append swaps that buffer in for a pack the program may already end with. Layout and
 * scrambling come from base/pack_format.h, so changes here must still satisfy pack_check_file.
 * Failures return false with a message in *error, and an output vector may then be partly filled.
 */
#include "base/pack_write.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/pack_format.h"

// Only ASCII A to Z are folded, whatever the locale: "Media/Logo.JPG" becomes "media\logo.jpg".
std::string pack_name_from_path(const std::string& relative) {
    std::string name = relative;
    for (char& c : name) {
        if (c == '/') c = '\\';
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    }
    return name;
}

// After a '*' the rest of the pattern is tried by recursion at each remaining position of the
// name. For "a.jpg" against "*.jpg" the try at "a.jpg" fails on '.', and the one at ".jpg"
// matches.
static bool match_from(const char* name, const char* pattern) {
    while (*pattern) {
        if (*pattern == '*') {
            while (*pattern == '*') pattern++;
            if (!*pattern) return true;
            for (const char* p = name; *p; p++)
                if (match_from(p, pattern)) return true;
            return false;
        }
        if (!*name) return false;
        if (*pattern != '?' && *pattern != *name) return false;
        pattern++;
        name++;
    }
    return !*name;
}

bool pack_name_matches(const std::string& name, const std::string& pattern) {
    return match_from(name.c_str(), pack_name_from_path(pattern).c_str());
}

static bool read_whole(const std::filesystem::path& path, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool pack_collect(const std::vector<std::string>& roots, const std::vector<std::string>& raw_patterns,
                  std::vector<PackWriteEntry>* entries, std::string* error) {
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, fs::path>> found;
    for (const std::string& root : roots) {
        std::error_code ec;
        if (!fs::is_directory(root, ec)) {
            *error = "not a folder: " + root;
            return false;
        }
        for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
            if (ec) break;
            if (!it->is_regular_file(ec)) continue;
            std::string relative = fs::relative(it->path(), root, ec).generic_string();
            found.emplace_back(pack_name_from_path(relative), it->path());
        }
        if (ec) {
            *error = "cannot read folder " + root + ": " + ec.message();
            return false;
        }
    }
    // Sorting puts equal names side by side, which the duplicate check below relies on, and keeps
    // the entry order independent of the order in which the folders are walked.
    std::sort(found.begin(), found.end());
    for (size_t i = 0; i < found.size(); i++) {
        const std::string& name = found[i].first;
        // the reader takes the first match, so a second file of that name would never be seen
        if (i > 0 && found[i - 1].first == name) {
            *error = "two files with the pack name " + name;
            return false;
        }
        PackWriteEntry entry;
        entry.name = name;
        entry.compressed = true;
        for (const std::string& pattern : raw_patterns)
            if (pack_name_matches(name, pattern)) entry.compressed = false;
        if (!read_whole(found[i].second, &entry.data)) {
            *error = "cannot read " + found[i].second.string();
            return false;
        }
        entries->push_back(std::move(entry));
    }
    return true;
}

static void append(std::vector<uint8_t>* out, const uint8_t* p, size_t n) { out->insert(out->end(), p, p + n); }

static void append_u32(std::vector<uint8_t>* out, uint32_t v) {
    uint8_t b[4];
    pack_put_u32(b, v);
    append(out, b, 4);
}

bool pack_build(const std::vector<PackWriteEntry>& entries, std::vector<uint8_t>* out, std::string* error) {
    if (entries.size() > (size_t)PACK_ENTRIES_MAX) {
        *error = "more than 1024 entries";
        return false;
    }
    uint8_t banner[PACK_BANNER_SIZE];
    pack_banner_bytes(banner);
    out->clear();
    append(out, banner, sizeof banner);

    std::vector<uint32_t> stored_sizes;
    for (const PackWriteEntry& entry : entries) {
        // A name may take at most 255 bytes, so the zeroed record keeps the terminating zero that
        // pack_check_file looks for.
        if (entry.name.empty() || entry.name.size() >= (size_t)PACK_NAME_SIZE) {
            *error = "bad entry name: " + entry.name;
            return false;
        }
        size_t start = out->size();
        if (entry.compressed) {
            if (entry.data.size() > PACK_UNCOMPRESSED_MAX) {
                *error = "entry too large to compress: " + entry.name;
                return false;
            }
            uLongf length = compressBound((uLong)entry.data.size());
            std::vector<uint8_t> stream(length);
            // the best level takes many seconds on large, repetitive tables for little gain
            int level = entry.data.size() > (1u << 20) ? Z_BEST_SPEED : Z_BEST_COMPRESSION;
            if (compress2(stream.data(), &length, entry.data.data(), (uLong)entry.data.size(), level) != Z_OK) {
                *error = "zlib failed on " + entry.name;
                return false;
            }
            pack_xor_key(stream.data(), length);
            uint8_t word[4];
            pack_put_size_word(word, (uint32_t)entry.data.size());
            append(out, word, 4);
            append(out, stream.data(), length);
        } else {
            append(out, entry.data.data(), entry.data.size());
        }
        if (out->size() > 0x7FFF0000u) {
            *error = "pack larger than 2 GB";
            return false;
        }
        // The stored size counts the size word too: a 100-byte stream is recorded as 104, and
        // pack_entry_read takes the 4 bytes off again.
        stored_sizes.push_back((uint32_t)(out->size() - start));
    }
    append_u32(out, 0);  // the unused word

    for (size_t i = 0; i < entries.size(); i++) {
        uint8_t record[PACK_RECORD_SIZE] = {};
        memcpy(record, entries[i].name.data(), entries[i].name.size());
        // All 256 name bytes are scrambled, padding included, because the reader unscrambles the
        // whole field before it looks for the zero.
        pack_xor_key(record, PACK_NAME_SIZE);
        pack_put_size_word(record + PACK_NAME_SIZE, stored_sizes[i]);
        record[PACK_NAME_SIZE + 4] =
            (uint8_t)((entries[i].compressed ? PACK_FLAG_COMPRESSED : PACK_FLAG_RAW) ^ PACK_FLAG_KEY);
        append(out, record, sizeof record);
    }

    // The checksum has to be taken before the trailer is appended: it covers the banner through
    // the directory, and the trailer holds the result.
    uint32_t crc = (uint32_t)crc32(0L, Z_NULL, 0);
    // crc32 takes at most 4 GB a call; packs stay below 2 GB
    crc = (uint32_t)crc32(crc, out->data(), (uInt)out->size());
    // The length includes the trailer that is not yet written: with no entries it is 64 + 4 + 77 =
    // 145, which equals PACK_EMPTY_SIZE.
    size_t length = out->size() + PACK_TRAILER_SIZE;
    append_u32(out, crc);
    append_u32(out, (uint32_t)entries.size() ^ PACK_SIZE_KEY);
    append_u32(out, (uint32_t)length ^ PACK_SIZE_KEY);
    out->push_back(PACK_VERSION);
    append(out, banner, sizeof banner);
    return true;
}

// Both banners and the length must agree, but neither the version byte nor the checksum is looked
// at, so a pack with damaged contents still counts and can be replaced.
size_t pack_trailing_length(const std::vector<uint8_t>& file) {
    if (file.size() < (size_t)PACK_EMPTY_SIZE) return 0;
    const uint8_t* trailer = file.data() + file.size() - PACK_TRAILER_SIZE;
    uint8_t banner[PACK_BANNER_SIZE];
    pack_banner_bytes(banner);
    if (memcmp(trailer + PACK_TRAILER_BANNER, banner, PACK_BANNER_SIZE) != 0) return 0;
    size_t length = pack_size_word(trailer + PACK_TRAILER_LENGTH);
    if (length < (size_t)PACK_EMPTY_SIZE || length > file.size()) return 0;
    if (memcmp(file.data() + file.size() - length, banner, PACK_BANNER_SIZE) != 0) return 0;
    return length;
}

bool pack_append(std::vector<uint8_t>* program, const std::vector<uint8_t>& pack, std::string* error) {
    if (pack.empty() || pack_trailing_length(pack) != pack.size()) {
        *error = "not a stand-alone pack";
        return false;
    }
    // Without a pack the trailing length is 0 and nothing is cut; a 1000-byte program followed by
    // a 145-byte pack goes from 1145 back to 1000 first.
    program->resize(program->size() - pack_trailing_length(*program));
    program->insert(program->end(), pack.begin(), pack.end());
    return true;
}
