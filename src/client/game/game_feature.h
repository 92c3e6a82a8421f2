#pragma once

#include <cstdint>

namespace Ksc {

// The numbered switches of data formats and protocol variants. Every number
// the code tests has a name here; the numbers are the wire's and never move.
enum GameFeature : uint8_t
{
    // Messages carry a checksum.
    GameProtocolChecksum = 1,
    // The login message carries the account as a name instead of a number.
    GameAccountNames = 2,
    // The server opens with a challenge the login message answers.
    GameChallengeOnLogin = 3,
    // The death message carries the penalty.
    GameDeathPenalty = 4,
    // The NPC trade window starts with the NPC's name.
    GameNameOnNpcTrade = 5,
    // Free capacity is 32 bits.
    GameDoubleFreeCapacity = 6,
    // Experience is 64 bits.
    GameDoubleExperience = 7,
    // The player stats carry the total capacity.
    GameTotalCapacity = 8,
    // Skills, magic level and speed carry their base values.
    GameSkillsBase = 9,
    // The player stats carry the regeneration time.
    GamePlayerRegenerationTime = 10,
    // Opened channels list their joined and invited players.
    GameChannelPlayerList = 11,
    // Outfits carry a mount.
    GamePlayerMounts = 12,
    // A tile's first entry may be an environment effect.
    GameEnvironmentEffect = 13,
    // Unknown creatures carry an emblem.
    GameCreatureEmblems = 14,
    // Animated items carry their animation phase.
    GameItemAnimationPhase = 15,
    // Magic-effect ids are 16 bits (older effect message).
    GameMagicEffectU16 = 16,
    // DAT sprite ids of 32 bits; a 32-bit sprite count in the sprite file.
    GameExtendedSprites = 18,
    // The player stats carry the offline training time.
    GameOfflineTrainingTime = 20,
    // Names of speakers and creatures start each word with a capital.
    GameFormatCreatureName = 22,
    // The client pings on its own cycle.
    GameClientPing = 24,
    // The ping travels as extended opcode 2.
    GameExtendedClientPing = 25,
    // Health and mana are 32 bits.
    GameDoubleHealth = 28,
    // Skill levels are 16 bits.
    GameSkillsU16 = 29,
    // Scripts may ask the server for another map awareness range.
    GameChangeMapAwareRange = 30,
    // Steps and floor changes carry their start position.
    GameMapMovePosition = 31,
    // Attack and follow carry a sequence number.
    GameAttackSeq = 32,
    // NPCs at full health get a light-blue information bar.
    GameBlueNpcInformation = 33,
    // Animated texts drift sideways while they rise.
    GameAnimatedTextDrift = 34,
    // The game starts through a pending step; VIP states are a byte.
    GameLoginPending = 35,
    // Step speed from the login's speed-law coefficients.
    GameNewSpeedLaw = 36,
    // Map marks carry a remove flag.
    GameMinimapRemove = 38,
    // NPC trade amounts are 16 bits.
    GameDoubleShopSellAmount = 39,
    // Containers can be paged.
    GameContainerPagination = 40,
    // Creatures carry a type and marks; old items a mark byte.
    GameThingMarks = 41,
    // Look types are 16 bits.
    GameLooktypeU16 = 42,
    // The player stats carry stamina.
    GamePlayerStamina = 43,
    // Outfits carry addons.
    GamePlayerAddons = 44,
    // Talk messages carry a statement id.
    GameMessageStatements = 45,
    // Talk messages carry the speaker's level.
    GameMessageLevel = 46,
    // Splash and fluid-container sub types are server fluid numbers.
    GameNewFluids = 47,
    // Player states are 16 bits.
    GamePlayerStateU16 = 48,
    // The outfit window lists outfits one by one with names and addons.
    GameNewOutfitProtocol = 49,
    // The fight-mode message carries the PvP mode.
    GamePVPMode = 50,
    // The edit-text window carries the date of writing.
    GameWritableDate = 51,
    // VIP entries carry a description, an icon and a login notice.
    GameAdditionalVipInfo = 52,
    // Base skill levels are 16 bits.
    GameBaseSkillU16 = 53,
    // Creatures carry an icon.
    GameCreatureIcons = 54,
    // Sprite file pixels carry an alpha byte.
    GameSpritesAlphaChannel = 56,
    // The premium message carries the premium end.
    GamePremiumExpiration = 57,
    // Fields can be browsed.
    GameBrowseField = 58,
    // DAT frame groups with more than one phase carry their animation.
    GameEnhancedAnimations = 59,
    // The first message carries its size, checked against its length.
    GameMessageSizeCheck = 61,
    // The login message carries a preview-state byte.
    GamePreviewState = 62,
    // The login message has an RSA block; XTEA afterwards.
    GameLoginPacketEncryption = 63,
    // The login message carries the client version.
    GameClientVersion = 64,
    // The login message carries the content revision.
    GameContentRevision = 65,
    // The player stats carry the experience rates.
    GameExperienceBonus = 66,
    // The login message carries an authenticator token.
    GameAuthenticator = 67,
    // Unjustified kill points are reported.
    GameUnjustifiedPoints = 68,
    // The login message carries a session key instead of account and password.
    GameSessionKey = 69,
    // The death message carries the death type.
    GameDeathType = 70,
    // DAT creature records carry idle and moving frame groups.
    GameIdleAnimations = 71,
    // Unaware tiles stay in the map.
    GameKeepUnawareTiles = 72,
    // The login success opens the in-game store.
    GameIngameStore = 73,
    // Store categories and offers carry highlight states.
    GameIngameStoreHighlights = 74,
    // The store opens on a service type and category.
    GameIngameStoreServiceType = 75,
    // The skills message carries the special skills.
    GameAdditionalSkills = 76,
    // Missile ids are 16 bits.
    GameDistanceEffectU16 = 77,
    // The level is 16 bits.
    GameLevelU16 = 78,
    // The player stats carry soul points.
    GamePlayerSoul = 79,
    // Magic-effect patterns follow the effect's offset from the map centre.
    GameMapEffectPatterns = 80,
    // Lying corpses do not redraw the squares they cover.
    GameMapDontCorrectCorpse = 81,
    // The premium message carries one more byte.
    GamePremiumExtraByte = 82,
    // Containers carry a quick-loot flag; corpses get the quick-loot cursor.
    GameQuickLoot = 83,
    // Containers carry an obtain flag.
    GameObtainContainers = 84,
    // Podiums carry the outfit they show.
    GameItemPodium = 85,
    // Items are equipped by tier.
    GameThingUpgradeClassification = 86,
    // Items that wear out carry their charges.
    GameThingCounter = 87,
    // Equipped items run their duration clock by slot.
    GameThingClock = 88,
    // A podium without a look type carries a look-type item.
    GamePodiumLookItem = 89,
    // Messages carry sequence numbers.
    GameSequencedPackets = 90,
    // Spell ids are 16 bits.
    GameSpellIdU16 = 91,
    // Coin balances, the login success and character info carry one field more.
    GameExtraCoinBalance = 92,
    // The forge data lists the grades.
    GameForgeGrades = 93,
    // The skills message carries one more byte.
    GameSkillsExtraByte = 94,
    // Opcode 133 is the distance-missile message.
    GameDistanceMissileOpcode = 95,
    // VIP entries belong to groups.
    GameVipGroups = 96,
    // Opcode 230 carries one ignored word instead of the free prey rerolls.
    GamePreyRerollsSkipped = 97,
    // Money in the player goods list is 64 bits.
    GameDoublePlayerGoodsMoney = 98,
    // The sprite file and DAT serve although the version uses sheets.
    GameLoadSprInsteadProtobuf = 100,
    // Items carry a shader; the edit-text window carries a whole item.
    GameItemShader = 101,
    // Creatures carry a shader.
    GameCreatureShader = 102,
    // Creatures carry attached effects.
    GameCreatureAttachedEffect = 103,
    // Item counts are 16 bits.
    GameCountU16 = 104,
    // Effect ids are 16 bits.
    GameEffectU16 = 105,
    // Containers carry a quick-loot kind.
    GameContainerTypes = 106,
    // Player states carry one more byte.
    GameStatesExtraByte = 108,
    // All six special skills are on the wire.
    GameAllSpecialSkills = 109,
    // Market item details carry slot 16.
    GameMarketDetailSlot16 = 110,
    // The login success carries no bug-report permission.
    GameNoReportPermission = 111,
    // Decoration kits carry the item they make.
    GameDecoKit = 112,
    // Container seeking ends with a byte.
    GameContainerFilter = 113,
    // The creature's elevation moves with it during a step.
    GameSmoothWalkElevation = 115,
    // DAT displacements are signed.
    GameSignedDisplacement = 116,
    // Items carry a tooltip.
    GameItemTooltip = 117,
    // Outfits carry no wings, auras or effects.
    GameWingsAurasEffectsShader = 118,
    // The forge data carries convergence prices.
    GameForgeConvergence = 119,
    // Outfits carry a familiar.
    GamePlayerFamiliars = 123,
    // Adding a thing to a tile carries its stack position.
    GameTileAddThingStackPos = 124,
    // The tile range is four times the aware range.
    GameWideTileRange = 125,
    // The skills message carries the modern skills.
    GameModernSkills = 126,
    // The skills message carries the combat block.
    GameCombatStats = 127,
    // Creatures carry paperdolls.
    GameCreaturePaperdolls = 128,
    // Harmony indicators; the defence block carries mitigation.
    GameHarmony = 130,
    // The level percent is kept in hundredths.
    GameLevelU16Percent = 131,
    // Effects and missiles carry an extra byte.
    GameEffectExtraByte = 132,
    // The soulseal form; prey, wheel and character info fields follow it.
    GameSoulseals = 134,
    // Weapon proficiencies are read and drawn.
    GameWeaponProficiency = 135,
    // The fight-mode message leaves the fight mode out.
    GameTournamentFightModes = 136,
    LastGameFeature = 137
};

} // namespace Ksc
