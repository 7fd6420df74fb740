// Building data packs: the pack builder tool and the tests share this code.
// It depends only on the pack format, zlib and the standard library.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PackWriteEntry {
    std::string name;           // the pack name: lower-case, '\' separators
    std::vector<uint8_t> data;  // the file's bytes as they are
    bool compressed;            // size word and scrambled zlib stream; else stored raw
};

// A relative path as the pack names it: lower-case, '\' between folders.
std::string pack_name_from_path(const std::string& relative);
// Pattern match on pack names: '*' any run of characters (also '\'), '?' any one character.
bool pack_name_matches(const std::string& name, const std::string& pattern);
// Adds every regular file under each root by its relative name (names sorted), stored raw when it
// matches one of the raw patterns; two files with the same pack name are an error.
bool pack_collect(const std::vector<std::string>& roots, const std::vector<std::string>& raw_patterns,
                  std::vector<PackWriteEntry>* entries, std::string* error);
// Encodes the entries, in their order, as one stand-alone pack.
bool pack_build(const std::vector<PackWriteEntry>& entries, std::vector<uint8_t>* out, std::string* error);
// Length of the pack a file ends with (banner, trailer and length agreeing), 0 when none.
size_t pack_trailing_length(const std::vector<uint8_t>& file);
// Puts a stand-alone pack at the end of an executable's bytes, in place of a pack already there,
// so that appending twice gives the same file.
bool pack_append(std::vector<uint8_t>* program, const std::vector<uint8_t>& pack, std::string* error);
