/*
 * Names the version numbers at which formats change, as compile-time constants that readers
 * compare with the versions Game stores. They are uint16_t like those stored versions, and being
 * inline they can be included in many source files without duplicate definitions. The list rises
 * from top to bottom, and a new entry belongs at its place in that order.
 */
#pragma once

#include <cstdint>

namespace Ksc {

// The client and protocol versions at which a data format or a message form
// changed. Each is the first version of the new form, so a reader tests
// `version() >= Version1281` for "1281 and later" and `version() <
// Version1281` for "1280 and earlier"; a range is two of them.
inline constexpr uint16_t Version740 = 740;
// Game's versions start at 0, below each constant here, so until one is set a `>=` test fails and
// a `<` test passes.
inline constexpr uint16_t Version751 = 751;
inline constexpr uint16_t Version755 = 755;
inline constexpr uint16_t Version773 = 773;
inline constexpr uint16_t Version780 = 780;
inline constexpr uint16_t Version801 = 801;
inline constexpr uint16_t Version811 = 811;
inline constexpr uint16_t Version840 = 840;
inline constexpr uint16_t Version850 = 850;
inline constexpr uint16_t Version854 = 854;
inline constexpr uint16_t Version860 = 860;
inline constexpr uint16_t Version861 = 861;
inline constexpr uint16_t Version863 = 863;
inline constexpr uint16_t Version900 = 900;
inline constexpr uint16_t Version910 = 910;
inline constexpr uint16_t Version950 = 950;
inline constexpr uint16_t Version953 = 953;
inline constexpr uint16_t Version960 = 960;
inline constexpr uint16_t Version961 = 961;
inline constexpr uint16_t Version963 = 963;
inline constexpr uint16_t Version971 = 971;
inline constexpr uint16_t Version981 = 981;
// Compare these as numbers, not as text: 1000 is above 981, but the string "1000" sorts before
// "981".
inline constexpr uint16_t Version1000 = 1000;
inline constexpr uint16_t Version1001 = 1001;
inline constexpr uint16_t Version1010 = 1010;
inline constexpr uint16_t Version1036 = 1036;
inline constexpr uint16_t Version1041 = 1041;
inline constexpr uint16_t Version1050 = 1050;
inline constexpr uint16_t Version1054 = 1054;
inline constexpr uint16_t Version1055 = 1055;
inline constexpr uint16_t Version1057 = 1057;
inline constexpr uint16_t Version1058 = 1058;
inline constexpr uint16_t Version1059 = 1059;
// Versions between two entries keep the older form: 1060 to 1075 pass `>= Version1059` and fail
// `>= Version1076`.
inline constexpr uint16_t Version1076 = 1076;
inline constexpr uint16_t Version1097 = 1097;
inline constexpr uint16_t Version1100 = 1100;
inline constexpr uint16_t Version1101 = 1101;
inline constexpr uint16_t Version1150 = 1150;
inline constexpr uint16_t Version1200 = 1200;
inline constexpr uint16_t Version1203 = 1203;
inline constexpr uint16_t Version1220 = 1220;
inline constexpr uint16_t Version1230 = 1230;
inline constexpr uint16_t Version1251 = 1251;
inline constexpr uint16_t Version1270 = 1270;
inline constexpr uint16_t Version1273 = 1273;
// Game::isUsingProtobuf tests the protocol version against this one: 1280 gives false, while 1281
// gives true unless the GameLoadSprInsteadProtobuf feature is on.
inline constexpr uint16_t Version1281 = 1281;
inline constexpr uint16_t Version1282 = 1282;
inline constexpr uint16_t Version1285 = 1285;
inline constexpr uint16_t Version1291 = 1291;
inline constexpr uint16_t Version1300 = 1300;
inline constexpr uint16_t Version1310 = 1310;
inline constexpr uint16_t Version1311 = 1311;
inline constexpr uint16_t Version1316 = 1316;
inline constexpr uint16_t Version1320 = 1320;
inline constexpr uint16_t Version1332 = 1332;
inline constexpr uint16_t Version1334 = 1334;
inline constexpr uint16_t Version1340 = 1340;
inline constexpr uint16_t Version1405 = 1405;
inline constexpr uint16_t Version1410 = 1410;
inline constexpr uint16_t Version1500 = 1500;
inline constexpr uint16_t Version1510 = 1510;
inline constexpr uint16_t Version1521 = 1521;
// The last entry is not the upper limit of what the client accepts; that comes from
// g_gameConfig.getLastSupportedVersion().
inline constexpr uint16_t Version1523 = 1523;

} // namespace Ksc
