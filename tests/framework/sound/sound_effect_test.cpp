/*
 * Checks the reverb presets on two levels: the name lookup against the macros of the OpenAL preset
 * header, and the effect object against what OpenAL reports back. PublishedPresets supplies the
 * reference values, and macroName() turns a script's name into the key they are filed under, so
 * the first test needs no hand-written list of pairs. The second test loads presets through
 * setPreset() and reads the parameters from the driver, using functions it must look up at run
 * time. The last one builds an effect that has no EFX to work with and expects its ids to stay 0.
 */
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include <AL/al.h>
#include <AL/efx.h>

#include "framework/sound/reverb_presets.h"
#include "framework/sound/sound_effect.h"
#include "framework/sound/sound_manager.h"
#include "sound_test_helpers.h"

namespace {

// Ties a macro's name to its values. The preprocessor cannot list macros by name at run time, so
// the table below spells each one twice, once as text and once as the macro itself.
struct PublishedPreset
{
    // The lookup key. It has to match what macroName() returns letter for letter, capitals and
    // underscores included, or the preset counts as unpublished.
    const char* macro;
    // Held as a struct because the header's macros expand to brace-enclosed lists, which can
    // initialise an object but cannot be passed to memcmp or pointed at.
    EFXEAXREVERBPROPERTIES values;
};

// Every preset the header publishes, by the name after EFX_REVERB_PRESET_.
const PublishedPreset PublishedPresets[] = {
    {"GENERIC", EFX_REVERB_PRESET_GENERIC},
    {"PADDEDCELL", EFX_REVERB_PRESET_PADDEDCELL},
    {"ROOM", EFX_REVERB_PRESET_ROOM},
    {"BATHROOM", EFX_REVERB_PRESET_BATHROOM},
    {"LIVINGROOM", EFX_REVERB_PRESET_LIVINGROOM},
    {"STONEROOM", EFX_REVERB_PRESET_STONEROOM},
    {"AUDITORIUM", EFX_REVERB_PRESET_AUDITORIUM},
    {"CONCERTHALL", EFX_REVERB_PRESET_CONCERTHALL},
    {"CAVE", EFX_REVERB_PRESET_CAVE},
    {"ARENA", EFX_REVERB_PRESET_ARENA},
    {"HANGAR", EFX_REVERB_PRESET_HANGAR},
    {"CARPETEDHALLWAY", EFX_REVERB_PRESET_CARPETEDHALLWAY},
    {"HALLWAY", EFX_REVERB_PRESET_HALLWAY},
    {"STONECORRIDOR", EFX_REVERB_PRESET_STONECORRIDOR},
    {"ALLEY", EFX_REVERB_PRESET_ALLEY},
    {"FOREST", EFX_REVERB_PRESET_FOREST},
    {"CITY", EFX_REVERB_PRESET_CITY},
    {"MOUNTAINS", EFX_REVERB_PRESET_MOUNTAINS},
    {"QUARRY", EFX_REVERB_PRESET_QUARRY},
    {"PLAIN", EFX_REVERB_PRESET_PLAIN},
    {"PARKINGLOT", EFX_REVERB_PRESET_PARKINGLOT},
    {"SEWERPIPE", EFX_REVERB_PRESET_SEWERPIPE},
    {"UNDERWATER", EFX_REVERB_PRESET_UNDERWATER},
    {"DRUGGED", EFX_REVERB_PRESET_DRUGGED},
    {"DIZZY", EFX_REVERB_PRESET_DIZZY},
    {"PSYCHOTIC", EFX_REVERB_PRESET_PSYCHOTIC},
    {"CASTLE_SMALLROOM", EFX_REVERB_PRESET_CASTLE_SMALLROOM},
    {"CASTLE_SHORTPASSAGE", EFX_REVERB_PRESET_CASTLE_SHORTPASSAGE},
    {"CASTLE_MEDIUMROOM", EFX_REVERB_PRESET_CASTLE_MEDIUMROOM},
    {"CASTLE_LARGEROOM", EFX_REVERB_PRESET_CASTLE_LARGEROOM},
    {"CASTLE_LONGPASSAGE", EFX_REVERB_PRESET_CASTLE_LONGPASSAGE},
    {"CASTLE_HALL", EFX_REVERB_PRESET_CASTLE_HALL},
    {"CASTLE_CUPBOARD", EFX_REVERB_PRESET_CASTLE_CUPBOARD},
    {"CASTLE_COURTYARD", EFX_REVERB_PRESET_CASTLE_COURTYARD},
    {"CASTLE_ALCOVE", EFX_REVERB_PRESET_CASTLE_ALCOVE},
    {"FACTORY_SMALLROOM", EFX_REVERB_PRESET_FACTORY_SMALLROOM},
    {"FACTORY_SHORTPASSAGE", EFX_REVERB_PRESET_FACTORY_SHORTPASSAGE},
    {"FACTORY_MEDIUMROOM", EFX_REVERB_PRESET_FACTORY_MEDIUMROOM},
    {"FACTORY_LARGEROOM", EFX_REVERB_PRESET_FACTORY_LARGEROOM},
    {"FACTORY_LONGPASSAGE", EFX_REVERB_PRESET_FACTORY_LONGPASSAGE},
    {"FACTORY_HALL", EFX_REVERB_PRESET_FACTORY_HALL},
    {"FACTORY_CUPBOARD", EFX_REVERB_PRESET_FACTORY_CUPBOARD},
    {"FACTORY_COURTYARD", EFX_REVERB_PRESET_FACTORY_COURTYARD},
    {"FACTORY_ALCOVE", EFX_REVERB_PRESET_FACTORY_ALCOVE},
    {"ICEPALACE_SMALLROOM", EFX_REVERB_PRESET_ICEPALACE_SMALLROOM},
    {"ICEPALACE_SHORTPASSAGE", EFX_REVERB_PRESET_ICEPALACE_SHORTPASSAGE},
    {"ICEPALACE_MEDIUMROOM", EFX_REVERB_PRESET_ICEPALACE_MEDIUMROOM},
    {"ICEPALACE_LARGEROOM", EFX_REVERB_PRESET_ICEPALACE_LARGEROOM},
    {"ICEPALACE_LONGPASSAGE", EFX_REVERB_PRESET_ICEPALACE_LONGPASSAGE},
    {"ICEPALACE_HALL", EFX_REVERB_PRESET_ICEPALACE_HALL},
    {"ICEPALACE_CUPBOARD", EFX_REVERB_PRESET_ICEPALACE_CUPBOARD},
    {"ICEPALACE_COURTYARD", EFX_REVERB_PRESET_ICEPALACE_COURTYARD},
    {"ICEPALACE_ALCOVE", EFX_REVERB_PRESET_ICEPALACE_ALCOVE},
    {"SPACESTATION_SMALLROOM", EFX_REVERB_PRESET_SPACESTATION_SMALLROOM},
    {"SPACESTATION_SHORTPASSAGE", EFX_REVERB_PRESET_SPACESTATION_SHORTPASSAGE},
    {"SPACESTATION_MEDIUMROOM", EFX_REVERB_PRESET_SPACESTATION_MEDIUMROOM},
    {"SPACESTATION_LARGEROOM", EFX_REVERB_PRESET_SPACESTATION_LARGEROOM},
    {"SPACESTATION_LONGPASSAGE", EFX_REVERB_PRESET_SPACESTATION_LONGPASSAGE},
    {"SPACESTATION_HALL", EFX_REVERB_PRESET_SPACESTATION_HALL},
    {"SPACESTATION_CUPBOARD", EFX_REVERB_PRESET_SPACESTATION_CUPBOARD},
    {"SPACESTATION_ALCOVE", EFX_REVERB_PRESET_SPACESTATION_ALCOVE},
    {"WOODEN_SMALLROOM", EFX_REVERB_PRESET_WOODEN_SMALLROOM},
    {"WOODEN_SHORTPASSAGE", EFX_REVERB_PRESET_WOODEN_SHORTPASSAGE},
    {"WOODEN_MEDIUMROOM", EFX_REVERB_PRESET_WOODEN_MEDIUMROOM},
    {"WOODEN_LARGEROOM", EFX_REVERB_PRESET_WOODEN_LARGEROOM},
    {"WOODEN_LONGPASSAGE", EFX_REVERB_PRESET_WOODEN_LONGPASSAGE},
    {"WOODEN_HALL", EFX_REVERB_PRESET_WOODEN_HALL},
    {"WOODEN_CUPBOARD", EFX_REVERB_PRESET_WOODEN_CUPBOARD},
    {"WOODEN_COURTYARD", EFX_REVERB_PRESET_WOODEN_COURTYARD},
    {"WOODEN_ALCOVE", EFX_REVERB_PRESET_WOODEN_ALCOVE},
    {"SPORT_EMPTYSTADIUM", EFX_REVERB_PRESET_SPORT_EMPTYSTADIUM},
    {"SPORT_SQUASHCOURT", EFX_REVERB_PRESET_SPORT_SQUASHCOURT},
    {"SPORT_SMALLSWIMMINGPOOL", EFX_REVERB_PRESET_SPORT_SMALLSWIMMINGPOOL},
    {"SPORT_LARGESWIMMINGPOOL", EFX_REVERB_PRESET_SPORT_LARGESWIMMINGPOOL},
    {"SPORT_GYMNASIUM", EFX_REVERB_PRESET_SPORT_GYMNASIUM},
    {"SPORT_FULLSTADIUM", EFX_REVERB_PRESET_SPORT_FULLSTADIUM},
    {"SPORT_STADIUMTANNOY", EFX_REVERB_PRESET_SPORT_STADIUMTANNOY},
    {"PREFAB_WORKSHOP", EFX_REVERB_PRESET_PREFAB_WORKSHOP},
    {"PREFAB_SCHOOLROOM", EFX_REVERB_PRESET_PREFAB_SCHOOLROOM},
    {"PREFAB_PRACTISEROOM", EFX_REVERB_PRESET_PREFAB_PRACTISEROOM},
    {"PREFAB_OUTHOUSE", EFX_REVERB_PRESET_PREFAB_OUTHOUSE},
    {"PREFAB_CARAVAN", EFX_REVERB_PRESET_PREFAB_CARAVAN},
    {"DOME_TOMB", EFX_REVERB_PRESET_DOME_TOMB},
    {"PIPE_SMALL", EFX_REVERB_PRESET_PIPE_SMALL},
    {"DOME_SAINTPAULS", EFX_REVERB_PRESET_DOME_SAINTPAULS},
    {"PIPE_LONGTHIN", EFX_REVERB_PRESET_PIPE_LONGTHIN},
    {"PIPE_LARGE", EFX_REVERB_PRESET_PIPE_LARGE},
    {"PIPE_RESONANT", EFX_REVERB_PRESET_PIPE_RESONANT},
    {"OUTDOORS_BACKYARD", EFX_REVERB_PRESET_OUTDOORS_BACKYARD},
    {"OUTDOORS_ROLLINGPLAINS", EFX_REVERB_PRESET_OUTDOORS_ROLLINGPLAINS},
    {"OUTDOORS_DEEPCANYON", EFX_REVERB_PRESET_OUTDOORS_DEEPCANYON},
    {"OUTDOORS_CREEK", EFX_REVERB_PRESET_OUTDOORS_CREEK},
    {"OUTDOORS_VALLEY", EFX_REVERB_PRESET_OUTDOORS_VALLEY},
    {"MOOD_HEAVEN", EFX_REVERB_PRESET_MOOD_HEAVEN},
    {"MOOD_HELL", EFX_REVERB_PRESET_MOOD_HELL},
    {"MOOD_MEMORY", EFX_REVERB_PRESET_MOOD_MEMORY},
    {"DRIVING_COMMENTATOR", EFX_REVERB_PRESET_DRIVING_COMMENTATOR},
    {"DRIVING_PITGARAGE", EFX_REVERB_PRESET_DRIVING_PITGARAGE},
    {"DRIVING_INCAR_RACER", EFX_REVERB_PRESET_DRIVING_INCAR_RACER},
    {"DRIVING_INCAR_SPORTS", EFX_REVERB_PRESET_DRIVING_INCAR_SPORTS},
    {"DRIVING_INCAR_LUXURY", EFX_REVERB_PRESET_DRIVING_INCAR_LUXURY},
    {"DRIVING_FULLGRANDSTAND", EFX_REVERB_PRESET_DRIVING_FULLGRANDSTAND},
    {"DRIVING_EMPTYGRANDSTAND", EFX_REVERB_PRESET_DRIVING_EMPTYGRANDSTAND},
    {"DRIVING_TUNNEL", EFX_REVERB_PRESET_DRIVING_TUNNEL},
    {"CITY_STREETS", EFX_REVERB_PRESET_CITY_STREETS},
    {"CITY_SUBWAY", EFX_REVERB_PRESET_CITY_SUBWAY},
    {"CITY_MUSEUM", EFX_REVERB_PRESET_CITY_MUSEUM},
    {"CITY_LIBRARY", EFX_REVERB_PRESET_CITY_LIBRARY},
    {"CITY_UNDERPASS", EFX_REVERB_PRESET_CITY_UNDERPASS},
    {"CITY_ABANDONED", EFX_REVERB_PRESET_CITY_ABANDONED},
    {"DUSTYROOM", EFX_REVERB_PRESET_DUSTYROOM},
    {"CHAPEL", EFX_REVERB_PRESET_CHAPEL},
    {"SMALLWATERROOM", EFX_REVERB_PRESET_SMALLWATERROOM},
};

// How a script's preset name names its macro: a group word and the rest, in
// capitals, or the whole name in capitals.
std::string macroName(const std::string& name)
{
    // The script's word is not always the macro's group: "sports" becomes SPORT, and both "dome"
    // and "domed" become DOME. The order of the entries does not matter, because a word only
    // counts when a capital follows it, so "dome" cannot take a name that starts with "domed".
    static const std::pair<const char*, const char*> groups[] = {
        {"spaceStation", "SPACESTATION"}, {"icePalace", "ICEPALACE"}, {"outdoors", "OUTDOORS"}, {"factory", "FACTORY"},
        {"driving", "DRIVING"}, {"wooden", "WOODEN"}, {"sports", "SPORT"}, {"castle", "CASTLE"}, {"prefab", "PREFAB"},
        {"domed", "DOME"}, {"dome", "DOME"}, {"pipe", "PIPE"}, {"mood", "MOOD"}, {"city", "CITY"},
    };
    // Takes its text by value, so the caller's string keeps its case while the copy is changed in
    // place.
    const auto upper = [](std::string text) {
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char may hold.
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    for (const auto& [word, macro] : groups) {
        const size_t length = std::strlen(word);
        // Something must follow the word, and it must start with a capital. "castleShortPassage"
        // splits into CASTLE and SHORTPASSAGE and gives CASTLE_SHORTPASSAGE, while plain "city" is
        // no longer than its word and falls through to CITY. The size test comes first, so
        // name[length] is always a character of the name.
        if (name.size() > length && name.compare(0, length, word) == 0 && std::isupper(static_cast<unsigned char>(name[length])))
            return std::string(macro) + "_" + upper(name.substr(length));
    }
    // Names without a group get no underscore: "smallWaterRoom" becomes SMALLWATERROOM. An
    // underscore already in the name is kept, as in "drivingIncar_Racer", which the loop above
    // turns into DRIVING_INCAR_RACER.
    return upper(name);
}

// Adds nothing to SoundTest. GoogleTest takes the suite name from the fixture class, so the tests
// here need a class of their own.
class SoundEffectTest : public SoundTest
{
};

TEST_F(SoundEffectTest, The95NamesHoldThePublishedPresetsTheyName)
{
    // Points into PublishedPresets, which lives as long as the program, so no values are copied. A
    // macro listed twice would keep its first entry, since emplace does not overwrite.
    std::map<std::string, const EFXEAXREVERBPROPERTIES*> published;
    for (const PublishedPreset& preset : PublishedPresets)
        published.emplace(preset.macro, &preset.values);

    const auto& names = reverbPresetNames();
    ASSERT_EQ(names.size(), 95u);
    // The first and last names pin the order of the list as well as its length, so sorting it or
    // adding at either end fails here.
    EXPECT_EQ(names.front(), "generic");
    EXPECT_EQ(names.back(), "smallWaterRoom");
    std::set<std::string> used;
    for (std::string_view name : names) {
        const std::string macro = macroName(std::string(name));
        SCOPED_TRACE(std::string(name) + " -> " + macro);
        // Stops the test before published[macro] below: on a missing key operator[] would insert a
        // null pointer, and memcmp would then read through it.
        ASSERT_TRUE(published.contains(macro));
        const EFXEAXREVERBPROPERTIES* mine = findReverbPreset(name);
        ASSERT_NE(mine, nullptr);
        // 26 floats and an int: no padding, so the bytes are the values.
        EXPECT_EQ(std::memcmp(mine, published[macro], sizeof(EFXEAXREVERBPROPERTIES)), 0);
        used.insert(macro);
    }
    // A set drops duplicates, so 95 entries from 95 names means that no two names lead to the same
    // macro.
    EXPECT_EQ(used.size(), 95u);

    // The eighteen published presets without a name stay unreachable under
    // the name they would have had.
    for (const char* absent : {"castleShortPassage", "castleLongPassage", "factoryCupboard", "factoryCourtyard", "factoryAlcove",
                               "icePalaceShortPassage", "icePalaceLongPassage", "icePalaceCupboard", "icePalaceCourtyard",
                               "spaceStationShortPassage", "spaceStationLongPassage", "woodenShortPassage", "woodenLongPassage",
                               "woodenCourtyard", "drivingIncar_Racer", "drivingIncar_Sports", "drivingIncar_Luxury", "cityAbandoned"}) {
        SCOPED_TRACE(absent);
        // Shows that the name does translate to a published macro. Without this a misspelt entry
        // in the list would pass the two checks below for the wrong reason.
        EXPECT_TRUE(published.contains(macroName(absent)));
        EXPECT_FALSE(used.contains(macroName(absent)));
        EXPECT_EQ(findReverbPreset(absent), nullptr);
    }
    // The lookup is case-sensitive. macroName() would turn "Generic" into GENERIC all the same, so
    // the comparison above could not notice a lookup that ignores case.
    EXPECT_EQ(findReverbPreset("Generic"), nullptr);
}

TEST_F(SoundEffectTest, APresetLoadsItsValuesIntoTheEffect)
{
    // EFX is an extension, so its functions are fetched by name at run time instead of being
    // linked like the core al functions.
    const auto getEffectf = reinterpret_cast<LPALGETEFFECTF>(alGetProcAddress("alGetEffectf"));
    const auto getEffecti = reinterpret_cast<LPALGETEFFECTI>(alGetProcAddress("alGetEffecti"));
    // A function that was not found comes back as null, and calling it would crash the whole test
    // run instead of failing this test.
    ASSERT_TRUE(getEffectf && getEffecti);

    const SoundEffectPtr effect = g_sounds.createSoundEffect();
    // Zero is no valid effect or slot id, so the checks further down would be asking about nothing
    // if either of these failed.
    ASSERT_NE(effect->getEffectId(), 0u);
    ASSERT_NE(effect->getAuxiliarySlot(), 0u);
    effect->setPreset("generic");
    ALint type = 0;
    // The type is asked first because the AL_EAXREVERB_ parameters below exist only on an effect
    // of the EAX reverb type.
    getEffecti(effect->getEffectId(), AL_EFFECT_TYPE, &type);
    EXPECT_EQ(type, AL_EFFECT_EAXREVERB) << "OpenAL Soft offers the EAX reverb";
    // A sample of the "generic" values, taken from several places in the struct, so a setter wired
    // to the wrong parameter is likely to show up.
    const struct
    {
        ALenum parameter;
        float value;
    } expected[] = {{AL_EAXREVERB_DENSITY, 1.0f}, {AL_EAXREVERB_GAIN, 0.3162f}, {AL_EAXREVERB_DECAY_TIME, 1.49f}, {AL_EAXREVERB_ECHO_TIME, 0.25f}};
    for (const auto& e : expected) {
        // Starts at a value that none of the expected ones has, so a query that fails and writes
        // nothing cannot pass.
        ALfloat value = -1;
        getEffectf(effect->getEffectId(), e.parameter, &value);
        EXPECT_FLOAT_EQ(value, e.value);
    }

    // Unknown names change nothing.
    effect->setPreset("cave");
    effect->setPreset("Generic");
    effect->setPreset("castleShortPassage");
    // One line for each refused name. The first differs from a known name only in case, and the
    // second has a published macro but no script name.
    EXPECT_EQ(countLogged("Failed to find preset: Generic"), 1);
    EXPECT_EQ(countLogged("Failed to find preset: castleShortPassage"), 1);
    ALfloat decay = 0;
    getEffectf(effect->getEffectId(), AL_EAXREVERB_DECAY_TIME, &decay);
    EXPECT_FLOAT_EQ(decay, 2.91f) << "still the cave";

    // A single setter works on top of the loaded preset and reaches the same OpenAL effect, with
    // no further setPreset() call.
    effect->setReverbGainLF(0.5f);
    ALfloat gainLF = 0;
    getEffectf(effect->getEffectId(), AL_EAXREVERB_GAINLF, &gainLF);
    EXPECT_FLOAT_EQ(gainLF, 0.5f);
}

TEST_F(SoundEffectTest, WithoutEfxAnEffectIsInert)
{
    // With a null argument the constructor has to report the absent extension and still leave an
    // object whose methods can be called.
    SoundEffect effect(nullptr);
    EXPECT_TRUE(logged("Unable to locate OpenAl EFX extension"));
    EXPECT_EQ(effect.getEffectId(), 0u);
    EXPECT_EQ(effect.getAuxiliarySlot(), 0u);
    // Both calls run with effect id 0. The test passes them by coming back without a crash, as
    // they have no result to look at.
    effect.setPreset("generic");
    effect.setReverbDensity(0.5f);
    // Tells the two failures apart: the extension is not found for this object, but looking up the
    // functions themselves must not log an error.
    EXPECT_FALSE(logged("Failed to Load Proc Address")) << "OpenAL Soft has every EFX function";
}

} // namespace
