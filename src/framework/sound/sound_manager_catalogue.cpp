// The sound catalogue of SoundManager: a JSON index naming protobuf sound
// banks. Kept apart so the generated schema and the JSON parser stay out of
// the rest of the manager.
#include "framework/sound/sound_manager.h"

#include <nlohmann/json.hpp>

#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/sound/sounds.pb.h"
#include "framework/stdext/exception.h"

bool SoundManager::loadClientFiles(const std::string& directory)
{
    try {
        const std::string indexPath = g_resources.resolvePath(ResourceManager::guessFilePath(directory + "catalog-sound", "json"));
        const nlohmann::json root = nlohmann::json::parse(g_resources.readFileContents(indexPath));
        if (!root.is_null() && !root.is_array() && !root.is_object())
            throw stdext::exception("the catalogue is not a list of entries");

        // An object is walked over its values, in key order.
        for (const nlohmann::json& entry : root) {
            if (!entry.is_object())
                throw stdext::exception("a catalogue entry is not an object");
            const auto type = entry.find("type");
            if (type == entry.end() || !type->is_string() || type->get_ref<const std::string&>() != "sounds")
                continue;
            // A "sounds" entry without a file name is as malformed as one
            // whose name is not a string.
            // A bank that fails logs it; the other banks still load.
            (void)loadSoundBank(directory, entry.at("file").get<std::string>());
        }
        return true;
    } catch (const std::exception& e) {
        if (m_clientVersionSource && m_clientVersionSource() > 1299)
            g_logger.warning("Failed to load '{}' (Sounds): {}", directory, e.what());
        return false;
    }
}

bool SoundManager::loadSoundBank(const std::string& directory, const std::string& file)
{
    try {
        const std::string path = g_resources.resolvePath(directory + file);
        koravel::protobuf::sounds::Sounds bank;
        if (!bank.ParseFromString(g_resources.readFileContents(path)))
            throw stdext::exception("the file is not a sound bank");
        for (const koravel::protobuf::sounds::Sound& sound : bank.sound())
            m_audioFileNames[sound.id()] = sound.filename();
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Failed to load soundbank '{}': {}", file, e.what());
        return false;
    }
}

std::string SoundManager::getAudioFileNameById(uint32_t id) const
{
    const auto it = m_audioFileNames.find(id);
    return it == m_audioFileNames.end() ? std::string() : it->second;
}
