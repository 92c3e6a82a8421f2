// Prey slots and soulseals: the prey message raises one event per slot
// state; the soulseal message joins the server's done races with the race
// table of the static data.
#include <set>
#include <string>
#include <vector>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "client/protocol/protocol_records.h"
#include "client/things/thing_type_manager.h"
#include "client/world/world_lua_values.h"
#include "framework/net/input_message.h"
#include "framework/lua/lua_value_containers.h"
// After the conversions it instantiates.
#include "framework/lua/lua_callouts.h"

using parse::has;
using parse::version;

namespace {

// All events of this file leave through this helper, as calls to fields of the Lua global g_game.
// Argument order is the contract with the scripts, so it must not change along with the wire
// order.
template<typename... T>
void firePreyEvent(std::string_view field, const T&... args)
{
    g_lua.callGlobalField("g_game", field, args...);
}

// The end shared by all known prey states, returned as one value so that the version difference
// stays inside readTrailer.
struct PreyTrailer
{
    uint32_t time = 0;
    uint8_t option = 0;
};

// Has to be called last in each state, after the state's own fields. From 1150 on the trailer
// takes five bytes, a 32-bit time and the option; before that it is a 16-bit time alone and the
// option stays 0.
PreyTrailer readTrailer(const InputMessagePtr& msg)
{
    PreyTrailer trailer;
    if (version() >= Ksc::Version1150) {
        trailer.time = msg->getU32();
        trailer.option = msg->getU8();
    } else {
        trailer.time = msg->getU16();
    }
    return trailer;
}

// Reads a 16-bit count and then that many 16-bit ids, in wire order and with duplicates kept. A
// count of zero gives an empty list. Prey states 5 and 6 use it.
std::vector<uint16_t> readRaceIds(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    std::vector<uint16_t> ids;
    parse::reserveFor(ids, count, 2, msg);
    for (int i = 0; i < count; ++i)
        ids.push_back(msg->getU16());
    return ids;
}

// Scripts get a monster list as parallel arrays of names and outfits.
void split(const std::vector<PreyMonster>& monsters, std::vector<std::string>& names, std::vector<Outfit>& outfits)
{
    // Both arrays grow in step, so names[i] and outfits[i] describe the same monster as long as
    // the caller passes in two empty vectors.
    names.reserve(monsters.size());
    outfits.reserve(monsters.size());
    for (const PreyMonster& monster : monsters) {
        names.push_back(monster.name);
        outfits.push_back(monster.outfit);
    }
}

} // namespace

// The slot and state bytes come first, and the state fixes the layout of the rest. Each known
// state reads its own fields, then the trailer, and raises one event with the slot as first
// argument.
void ProtocolGame::parsePreyData(const InputMessagePtr& msg)
{
    const uint8_t slot = msg->getU8();
    const uint8_t state = msg->getU8();
    switch (state) {
        case 0: {
            const uint8_t value = msg->getU8();
            const PreyTrailer t = readTrailer(msg);
            firePreyEvent("onPreyLocked", slot, value, t.time, t.option);
            break;
        }
        case 1: {
            const PreyTrailer t = readTrailer(msg);
            firePreyEvent("onPreyInactive", slot, t.time, t.option);
            break;
        }
        case 2: {
            const PreyMonster monster = getPreyMonster(msg);
            // The four numbers go to locals one by one, since reads placed directly in the event
            // call would run in no guaranteed order.
            const uint8_t a = msg->getU8();
            const uint16_t b = msg->getU16();
            const uint8_t c = msg->getU8();
            const uint16_t d = msg->getU16();
            const PreyTrailer t = readTrailer(msg);
            // The literal 0 fills an argument position between time and option; no wire field
            // stands behind it.
            firePreyEvent("onPreyActive", slot, monster.name, monster.outfit, a, b, c, d, t.time, 0, t.option);
            break;
        }
        case 3: {
            std::vector<std::string> names;
            std::vector<Outfit> outfits;
            // The list must be read before the trailer. The temporary vector lives until split
            // returns, and by then names and outfits have been copied out.
            split(getPreyMonsters(msg), names, outfits);
            const PreyTrailer t = readTrailer(msg);
            firePreyEvent("onPreySelection", slot, names, outfits, t.time, t.option);
            break;
        }
        case 4: {
            // On the wire these three values precede the monster list, while the event passes them
            // after names and outfits.
            const uint8_t a = msg->getU8();
            const uint16_t b = msg->getU16();
            const uint8_t c = msg->getU8();
            std::vector<std::string> names;
            std::vector<Outfit> outfits;
            split(getPreyMonsters(msg), names, outfits);
            const PreyTrailer t = readTrailer(msg);
            firePreyEvent("onPreySelectionChangeMonster", slot, names, outfits, a, b, c, t.time, t.option);
            break;
        }
        case 5: {
            const std::vector<uint16_t> raceIds = readRaceIds(msg);
            const PreyTrailer t = readTrailer(msg);
            firePreyEvent("onPreyListSelection", slot, raceIds, t.time, t.option);
            break;
        }
        case 6: {
            // Four bytes precede the race list in this state. They are skipped and not given to
            // the event; from there on the layout equals that of state 5.
            msg->getU8();
            msg->getU16();
            msg->getU8();
            const std::vector<uint16_t> raceIds = readRaceIds(msg);
            const PreyTrailer t = readTrailer(msg);
            firePreyEvent("onPreyWildcardSelection", slot, raceIds, t.time, t.option);
            break;
        }
        default:
            // A state this client does not know has no body to read.
            break;
    }
}

// With GameSoulseals the message is a list of done race ids, which is merged with the race table
// into one event. Without it the body has another layout that is read through and raises no event.
void ProtocolGame::parseSoulsealsData(const InputMessagePtr& msg)
{
    if (!has(Ksc::GameSoulseals)) {
        const uint16_t first = msg->getU16();
        // Entries of the first list take three bytes and those of the second ten: two single bytes
        // and four 16-bit values. Counts of 2 and 1 thus skip 16 bytes besides the counts.
        for (int i = 0; i < first; ++i) {
            msg->getU16();
            msg->getU8();
        }
        const uint8_t second = msg->getU8();
        for (int i = 0; i < second; ++i) {
            msg->getU8();
            msg->getU8();
            for (int j = 0; j < 4; ++j)
                msg->getU16();
        }
        return;
    }

    const uint16_t count = msg->getU16();
    // The set removes duplicate ids and keeps the rest sorted, which gives the leftover races
    // their order. Id 0 is not stored.
    std::set<uint16_t> done;
    for (int i = 0; i < count; ++i) {
        if (const uint16_t raceId = msg->getU16(); raceId != 0)
            done.insert(raceId);
    }

    std::vector<SoulsealEntry> entries;
    // Every name holds the empty text: the whole table, in table order.
    for (const RaceType& race : g_things.getRacesByName({})) {
        // The range test must come before the cast to 16 bits, or race 65541 would turn into 5 and
        // take that race's done mark.
        if (!race.hasCategory || race.boss || race.raceId < 1 || race.raceId > 65535)
            continue;
        const auto raceId = static_cast<uint16_t>(race.raceId);
        // erase returns how many ids it removed, so one call both tests and takes out the race.
        // With 5 and 9 done and only 5 offered, 5 is listed as done here and 9 remains for the
        // loop below. A done race skipped by the filter also remains there.
        const bool isDone = done.erase(raceId) != 0;
        entries.push_back(makeSoulsealEntry(raceId, race, isDone));
    }
    // Done races the table does not offer follow in ascending id order.
    for (const uint16_t raceId : done)
        entries.push_back(makeSoulsealEntry(raceId, g_things.getRaceData(raceId), true));
    firePreyEvent("onSoulsealsData", entries);
}
