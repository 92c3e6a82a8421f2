#pragma once

#include <cstdint>

namespace Ksc {

// The numbered switches of data formats and protocol variants. Only the
// numbers that code tests by name are named here.
enum GameFeature : uint8_t
{
    // Outfits carry a mount.
    GamePlayerMounts = 12,
    // DAT sprite ids of 32 bits; a 32-bit sprite count in the sprite file.
    GameExtendedSprites = 18,
    // Names of speakers and creatures start each word with a capital.
    GameFormatCreatureName = 22,
    // The client pings on its own cycle.
    GameClientPing = 24,
    // The ping travels as extended opcode 2.
    GameExtendedClientPing = 25,
    // Scripts may ask the server for another map awareness range.
    GameChangeMapAwareRange = 30,
    // Attack and follow carry a sequence number.
    GameAttackSeq = 32,
    // Animated texts drift sideways while they rise.
    GameAnimatedTextDrift = 34,
    // Step speed from the login's speed-law coefficients.
    GameNewSpeedLaw = 36,
    // NPC trade amounts are 16 bits.
    GameDoubleShopSellAmount = 39,
    // Containers can be paged.
    GameContainerPagination = 40,
    // Look types are 16 bits.
    GameLooktypeU16 = 42,
    // Outfits carry addons.
    GamePlayerAddons = 44,
    // Splash and fluid-container sub types are server fluid numbers.
    GameNewFluids = 47,
    // VIP entries carry a description, an icon and a login notice.
    GameAdditionalVipInfo = 52,
    // The fight-mode message carries the PvP mode.
    GamePVPMode = 50,
    // Sprite file pixels carry an alpha byte.
    GameSpritesAlphaChannel = 56,
    // Fields can be browsed.
    GameBrowseField = 58,
    // DAT frame groups with more than one phase carry their animation.
    GameEnhancedAnimations = 59,
    // Unjustified kill points are reported.
    GameUnjustifiedPoints = 68,
    // DAT creature records carry idle and moving frame groups.
    GameIdleAnimations = 71,
    // Magic-effect patterns follow the effect's offset from the map centre.
    GameMapEffectPatterns = 80,
    // Lying corpses do not redraw the squares they cover.
    GameMapDontCorrectCorpse = 81,
    // The store opens on a service type and category.
    GameIngameStoreServiceType = 75,
    // Items are equipped by tier.
    GameThingUpgradeClassification = 86,
    // Equipped items run their duration clock by slot.
    GameThingClock = 88,
    // VIP entries belong to groups.
    GameVipGroups = 96,
    // The sprite file and DAT serve although the version uses sheets.
    GameLoadSprInsteadProtobuf = 100,
    // Item counts are 16 bits.
    GameCountU16 = 104,
    // Container seeking ends with a byte.
    GameContainerFilter = 113,
    // The creature's elevation moves with it during a step.
    GameSmoothWalkElevation = 115,
    // DAT displacements are signed.
    GameSignedDisplacement = 116,
    // Outfits carry no wings, auras or effects.
    GameWingsAurasEffectsShader = 118,
    // Outfits carry a familiar.
    GamePlayerFamiliars = 123,
    // The level percent is kept in hundredths.
    GameLevelU16Percent = 131,
    // The fight-mode message leaves the fight mode out.
    GameTournamentFightModes = 136,
    LastGameFeature = 137
};

} // namespace Ksc
