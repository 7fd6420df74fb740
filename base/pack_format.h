// The data pack's format: the constants the engine's reader and the pack builder share.
// Layout (little-endian): banner[64], entry data back to back, 4 unused bytes, the directory
// (count x {name[256], size u32, flag u8}, every field scrambled), then the 77-byte trailer
// {integrity u32, count u32 (scrambled), pack length u32 (scrambled), version u8, banner[64]}.
// The pack may be the tail of a larger file (an executable); it starts pack length bytes before the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr int PACK_BANNER_SIZE = 64;
// Zero-padded to PACK_BANNER_SIZE bytes in the file.
constexpr char PACK_BANNER[] = "VELLANTROPE DATAPACK 3 :: PELLOX COLLECTIVE";
constexpr uint8_t PACK_VERSION = 3;

// The repeating XOR key of compressed entries and directory names: 161 printable characters.
constexpr char PACK_KEY[] =
    "oVcV<3[LQxm9VJ`[.yYiF7Sk>a3I3'#)*hMu=4FJP[2TcH`aBwPcI;"
    "Ftd8al@Qed*]LSnpWAm;v'Y0ZWD`OzwgP7},l{4u{&H6JM7|B>PG])"
    "[SXE'Rok}%O[a%Q1=Z&$J|5J.-sGxCS[:}1`DwR!!*qMV)Lks~b/:";
constexpr int PACK_KEY_LENGTH = 161;
static_assert(sizeof(PACK_KEY) == PACK_KEY_LENGTH + 1, "the pack key is 161 characters");

// XORed into every size word: entry size words, directory sizes, the trailer's count and length.
constexpr uint32_t PACK_SIZE_KEY = 0x5A3C96E1u;
constexpr uint8_t PACK_FLAG_KEY = 0xA5;

constexpr uint8_t PACK_FLAG_RAW = 0;         // stored as it is, read in place (JPEG, TrueType, streams)
constexpr uint8_t PACK_FLAG_COMPRESSED = 1;  // size word, then a scrambled zlib stream

constexpr int PACK_NAME_SIZE = 256;  // zero-terminated, lower-case, '\' separators
constexpr int PACK_RECORD_SIZE = PACK_NAME_SIZE + 4 + 1;
constexpr int PACK_TRAILER_SIZE = 4 + 4 + 4 + 1 + PACK_BANNER_SIZE;
constexpr int PACK_UNUSED_SIZE = 4;
constexpr int PACK_ENTRIES_MAX = 1024;
// The smallest pack: banner, the unused word and the trailer, no entries.
constexpr int PACK_EMPTY_SIZE = PACK_BANNER_SIZE + PACK_UNUSED_SIZE + PACK_TRAILER_SIZE;
// No data file of the show comes near this; a larger size word marks a damaged entry.
constexpr uint32_t PACK_UNCOMPRESSED_MAX = 256u << 20;
// Deflate expands at most about 1032 to 1: a size word beyond that for its stream is a lie.
inline bool pack_size_word_plausible(uint32_t size, uint32_t stored_size) {
    return size <= PACK_UNCOMPRESSED_MAX && stored_size >= 4 && (uint64_t)size <= (uint64_t)(stored_size - 4) * 1032 + 64;
}

// The integrity word is zlib's crc32 over the pack from its banner up to the trailer, unscrambled.
// Offsets of the trailer's fields from its start.
constexpr int PACK_TRAILER_CRC = 0;
constexpr int PACK_TRAILER_COUNT = 4;
constexpr int PACK_TRAILER_LENGTH = 8;
constexpr int PACK_TRAILER_VERSION = 12;
constexpr int PACK_TRAILER_BANNER = 13;

inline uint32_t pack_get_u32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline void pack_put_u32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// One rule for every size word of the pack, read or written.
inline uint32_t pack_size_word(const uint8_t* p) { return pack_get_u32(p) ^ PACK_SIZE_KEY; }
inline void pack_put_size_word(uint8_t* p, uint32_t size) { pack_put_u32(p, size ^ PACK_SIZE_KEY); }

// The repeating-key XOR, its own inverse; byte i uses key character i modulo the key length.
inline void pack_xor_key(uint8_t* buffer, size_t length) {
    for (size_t i = 0; i < length; i++) buffer[i] ^= (uint8_t)PACK_KEY[i % PACK_KEY_LENGTH];
}

// The banner as it stands in the file: the text, zero-padded.
inline void pack_banner_bytes(uint8_t* out) {
    memset(out, 0, PACK_BANNER_SIZE);
    memcpy(out, PACK_BANNER, sizeof(PACK_BANNER) - 1);
}
