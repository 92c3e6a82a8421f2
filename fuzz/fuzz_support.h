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

// Makes GL work refused: no thread is the main thread, so texture uploads
// are posted to a main dispatcher that was never started, which drops them;
// images are still checked against a texture size a real driver gives.
void refuseGl();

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

// The client versions the server-message target plays, picked by its first
// input byte (modulo the count): every version at which a parser changes
// what it reads, and the one before it, so each band is reached.
constexpr std::array<uint16_t, 107> ServerMessageVersions = {
    740, 749, 750, 772, 773, 799, 800, 852, 853, 860, 861, 862, 899, 900, 908, 909, 949, 950, 951, 952,
    969, 970, 980, 981, 999, 1000, 1009, 1010, 1052, 1053, 1056, 1057, 1058, 1059, 1074, 1075, 1095, 1096, 1097, 1098,
    1099, 1100, 1149, 1150, 1199, 1200, 1201, 1202, 1219, 1220, 1229, 1230, 1249, 1250, 1272, 1273, 1279, 1280, 1281, 1284,
    1285, 1289, 1290, 1291, 1299, 1300, 1309, 1310, 1311, 1315, 1316, 1319, 1320, 1330, 1331, 1332, 1333, 1334, 1339, 1340,
    1403, 1404, 1405, 1408, 1409, 1410, 1411, 1412, 1499, 1500, 1508, 1509, 1510, 1511, 1519, 1520, 1521, 1522, 1523, 1524,
    1540, 1560, 1580, 1590, 1598, 1599, 1600 };
// After the version byte, one bit per game feature (bit i of byte i / 8).
constexpr size_t ServerMessageFeatureBytes = 18;

// The input as text.
inline std::string_view text(const uint8_t* data, size_t size) { return { reinterpret_cast<const char*>(data), size }; }

} // namespace fuzz
