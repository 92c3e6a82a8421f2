#pragma once

#include <array>
#include <cstdint>

// The attribute numbers of the DAT format and of a thing type's flag set.
// 255 ends an attribute list in a DAT record.
enum class ThingAttr : uint8_t
{
    Ground = 0,
    GroundBorder = 1,
    OnBottom = 2,
    OnTop = 3,
    Container = 4,
    Stackable = 5,
    ForceUse = 6,
    MultiUse = 7,
    Writable = 8,
    WritableOnce = 9,
    FluidContainer = 10,
    Splash = 11,
    NotWalkable = 12,
    NotMoveable = 13,
    BlockProjectile = 14,
    NotPathable = 15,
    Pickupable = 16,
    Hangable = 17,
    HookSouth = 18,
    HookEast = 19,
    Rotateable = 20,
    Light = 21,
    DontHide = 22,
    Translucent = 23,
    Displacement = 24,
    Elevation = 25,
    LyingCorpse = 26,
    AnimateAlways = 27,
    MinimapColor = 28,
    LensHelp = 29,
    FullGround = 30,
    IgnoreLook = 31,
    Cloth = 32,
    Market = 33,
    Usable = 34,
    Wrapable = 35,
    Unwrapable = 36,
    TopEffect = 37,
    WearOut = 39,
    ClockExpire = 40,
    Expire = 41,
    ExpireStop = 42,
    Podium = 43,
    DecoKit = 44,
    DefaultAction = 251,
    FloorChange = 252,
    Chargeable = 254,
    Last = 255
};

namespace thingattr_detail {

// The flag bit of every attribute, -1 where it has none. The bits are not in
// attribute order: they were assigned as attributes were added.
constexpr std::array<int8_t, 256> makeBitTable()
{
    std::array<int8_t, 256> bits{};
    for (auto& bit : bits)
        bit = -1;
    for (int attr = 0; attr <= 8; ++attr)
        bits[attr] = static_cast<int8_t>(attr);
    for (int attr = 9; attr <= 36; ++attr)
        bits[attr] = static_cast<int8_t>(attr + 1);
    bits[37] = 43; // TopEffect
    for (int attr = 39; attr <= 43; ++attr)
        bits[attr] = static_cast<int8_t>(attr - 1);
    bits[44] = 45;  // DecoKit
    bits[251] = 44; // DefaultAction
    bits[252] = 48; // FloorChange
    bits[254] = 9;  // Chargeable
    return bits;
}

inline constexpr std::array<int8_t, 256> BitTable = makeBitTable();

} // namespace thingattr_detail

// The attribute's one bit of the flag set, or 0 when it owns none (255 too).
constexpr uint64_t thingAttrMask(ThingAttr attr)
{
    const int8_t bit = thingattr_detail::BitTable[static_cast<uint8_t>(attr)];
    return bit < 0 ? 0 : uint64_t{1} << bit;
}

// Bits that no DAT attribute owns; only the appearances set them.
namespace ThingFlag {
inline constexpr uint64_t NpcSaleData = uint64_t{1} << 46;
inline constexpr uint64_t Ammo = uint64_t{1} << 47;
inline constexpr uint64_t DualWield = uint64_t{1} << 49;
inline constexpr uint64_t SkillWheelGem = uint64_t{1} << 50;
inline constexpr uint64_t Proficiency = uint64_t{1} << 51;
inline constexpr uint64_t Imbuable = uint64_t{1} << 52;
} // namespace ThingFlag
