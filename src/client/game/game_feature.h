#pragma once

#include <cstdint>

namespace Ksc {

// The numbered switches of data formats and protocol variants. Only the
// numbers that code tests by name are named here.
enum GameFeature : uint8_t
{
    // DAT sprite ids of 32 bits; a 32-bit sprite count in the sprite file.
    GameExtendedSprites = 18,
    // Animated texts drift sideways while they rise.
    GameAnimatedTextDrift = 34,
    // Step speed from the login's speed-law coefficients.
    GameNewSpeedLaw = 36,
    // Splash and fluid-container sub types are server fluid numbers.
    GameNewFluids = 47,
    // Sprite file pixels carry an alpha byte.
    GameSpritesAlphaChannel = 56,
    // DAT frame groups with more than one phase carry their animation.
    GameEnhancedAnimations = 59,
    // DAT creature records carry idle and moving frame groups.
    GameIdleAnimations = 71,
    // Magic-effect patterns follow the effect's offset from the map centre.
    GameMapEffectPatterns = 80,
    // Lying corpses do not redraw the squares they cover.
    GameMapDontCorrectCorpse = 81,
    // The sprite file and DAT serve although the version uses sheets.
    GameLoadSprInsteadProtobuf = 100,
    // The creature's elevation moves with it during a step.
    GameSmoothWalkElevation = 115,
    // DAT displacements are signed.
    GameSignedDisplacement = 116,
    // Outfits carry no wings, auras or effects.
    GameWingsAurasEffectsShader = 118,
    LastGameFeature = 137
};

} // namespace Ksc
