#pragma once

#include <cstdint>
#include <string>

// Lowers, in a downloaded archive's bytes, the dictionaries and windows that
// its entries state, before the archive library reads them: the library's
// decoders allocate a stated dictionary whole (the LZMA and XZ methods of
// ZIP up to 4 GiB, its zstd method up to 128 MiB, a RAR5 file up to 64 MiB),
// so a few bytes could claim that much memory. An entry's stream refers back
// at most as far as it has produced, so a window as large as the most the
// entry can produce changes nothing for a valid one: that is its stated
// uncompressed size, and at most a fixed multiple of its compressed bytes.
class ArchiveWindows
{
public:
    // How many output bytes one compressed byte can yield at most. An LZMA
    // match takes 14 coded decisions for at most 273 bytes and no decision
    // costs less than 0.022 bits (about 7,100 bytes a byte). A RAR5 symbol
    // that repeats the last match takes a bit for at most about 4,100 bytes.
    static constexpr uint64_t LzmaOutputPerByte = 8192;
    static constexpr uint64_t Rar5OutputPerByte = 65536;

    // A PPMd model cannot be made smaller, as a dictionary can: it decodes
    // differently once its memory fills. Models larger than this are refused
    // instead; common packing settings take 16 MiB or less, and a model a
    // small multiple of its entry's data keeps any archive that uses one.
    static constexpr uint64_t PpmdModelAlways = 32u << 20;
    static constexpr uint64_t PpmdModelPerByte = 8;
    static constexpr uint64_t mostPpmdModel(uint64_t compressed)
    {
        return compressed > PpmdModelAlways / PpmdModelPerByte ? compressed * PpmdModelPerByte : PpmdModelAlways;
    }

    // Rewrites body in place. False, with error saying why, when an entry's
    // stated sizes cannot belong to a valid stream (a zstd frame stating more
    // content than its bytes can produce, an XZ stream whose index does not
    // read) or state a PPMd model above the bound: the library would
    // allocate for them before it finds out.
    static bool lower(std::string& body, std::string& error);
};
