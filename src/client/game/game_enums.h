#pragma once

#include <cstdint>

#include "client/world/message_mode.h"

// The numbered values the game state and the game protocol exchange with
// scripts. Scripts see them as plain integers.
namespace Ksc {

enum FightModes : uint8_t
{
    FightOffensive = 1,
    FightBalanced = 2,
    FightDefensive = 3
};

enum ChaseModes : uint8_t
{
    DontChase = 0,
    ChaseOpponent = 1
};

enum PVPModes : uint8_t
{
    WhiteDove = 0,
    WhiteHand = 1,
    YellowHand = 2,
    RedFist = 3
};

// The operating-system code of the login message; 0 means "from the
// platform".
enum OperatingSystem_t : uint16_t
{
    CLIENTOS_NONE = 0,
    CLIENTOS_LINUX = 10,
    CLIENTOS_WINDOWS = 11,
    CLIENTOS_MAC = 12
};

// Skills 0 to 16.
enum Skill : uint8_t
{
    Fist = 0,
    LastSkill = 17
};

// Inventory slots 0 to 15; 0 is no slot.
enum InventorySlot : uint8_t
{
    InventorySlotHead = 1,
    LastInventorySlot = 16
};

enum ResourceTypes_t : uint8_t
{
    RESOURCE_BANK_BALANCE = 0,
    RESOURCE_GOLD_EQUIPPED = 1
};

enum GroupsEditInfoType_t : uint8_t
{
    VIP_GROUP_NONE = 0,
    VIP_GROUP_ADD = 1,
    VIP_GROUP_EDIT = 2,
    VIP_GROUP_REMOVE = 3
};

enum ForgeAction_t : uint8_t
{
    FORGE_ACTION_FUSION = 0,
    FORGE_ACTION_TRANSFER = 1,
    FORGE_ACTION_DUSTTOSLIVERS = 2,
    FORGE_ACTION_SLIVERSTOCORES = 3,
    FORGE_ACTION_INCREASELIMIT = 4
};

enum InspectObjectTypes : uint8_t
{
    INSPECT_NORMALOBJECT = 0,
    INSPECT_NPCTRADE = 1,
    INSPECT_PLAYERTRADE = 2,
    INSPECT_CYCLOPEDIA = 3,
    INSPECT_PROFICIENCY = 4
};

enum CyclopediaCharacterInfoType_t : uint8_t
{
    CYCLOPEDIA_CHARACTERINFO_BASEINFORMATION = 0,
    CYCLOPEDIA_CHARACTERINFO_GENERALSTATS = 1,
    CYCLOPEDIA_CHARACTERINFO_COMBATSTATS = 2,
    CYCLOPEDIA_CHARACTERINFO_RECENTDEATHS = 3,
    CYCLOPEDIA_CHARACTERINFO_RECENTPVPKILLS = 4
};

enum CyclopediaHouseAuctionType_t : uint8_t
{
    CYCLOPEDIA_HOUSE_TYPE_NONE = 0
};

} // namespace Ksc
