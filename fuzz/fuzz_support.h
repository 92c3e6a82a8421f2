#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What the fuzz targets share: a quiet logger, in-memory files and a scratch
// directory. Every target runs on one thread.
namespace fuzz {

// Refused input is logged at error level, which would flood the fuzzer's
// output and slow it; ZARET_FUZZ_LOG=1 keeps the log for a reproducer run.
void quietLogger();

// Puts the bytes where the resource manager reads "/downloads/<path>" from,
// so a parser that reads a file reads them without touching the disk.
void putDownload(const std::string& path, const uint8_t* data, size_t size);

// A real directory of this process, the virtual file system's write
// directory (mounted for reading too); removed at exit.
const std::string& startFileSystem();

// Starts the scripts' state. LuaJIT keeps its heap outside malloc, so the
// C++ callbacks its registrations hold look unreachable to the leak checker,
// which libFuzzer runs over the whole process: they are made out of its
// sight. The caller closes the state at exit.
void startLua();

// The framing the protocol target reads, and the seed generator writes: the
// first input byte's low two bits pick the version, bits 2, 3 and 4 turn on
// the checksum, sequence words and XTEA with this key.
constexpr std::array<uint16_t, 4> ProtocolVersions = { 1098, 1200, 1404, 1405 };
constexpr std::array<uint32_t, 4> XteaKey = { 0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210 };
enum FramingBits : uint8_t { ChecksumBit = 4, SequenceBit = 8, XteaBit = 16 };

// The game a DAT input is read for, in its first byte, shared with the seed
// generator: the low three bits pick the client version (one or two of each
// band), bits 3 to 6 turn on these features.
constexpr std::array<uint16_t, 8> DatVersions = { 710, 740, 754, 755, 780, 860, 1000, 1098 };
enum DatFeatureBits : uint8_t { ExtendedSpritesBit = 8, EnhancedAnimationsBit = 16, IdleAnimationsBit = 32, SignedDisplacementBit = 64 };

// The input as text.
inline std::string_view text(const uint8_t* data, size_t size) { return { reinterpret_cast<const char*>(data), size }; }

} // namespace fuzz
