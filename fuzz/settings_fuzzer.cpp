// Settings files (g_configs): a KSML file loaded into a Config, every key read
// back the ways scripts read it, then values, a list and a node written over.
#include <sstream>

#include "framework/core/config.h"
#include "framework/ksml/ksml_document.h"
#include "framework/stdext/exception.h"
#include "fuzz_support.h"

namespace {

// The tags of the file's top level: the keys a script would know to ask for.
std::vector<std::string> topLevelTags(std::string_view text)
{
    std::vector<std::string> tags;
    std::istringstream in{ std::string(text) };
    try {
        const KSMLDocumentPtr doc = KSMLDocument::parse(in, "/keys.ksml");
        for (const auto& node : doc->allChildren())
            tags.push_back(node->tag());
    } catch (const stdext::exception&) {
    }
    return tags;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (fuzz::quietLogger(), true);
    (void)quiet;

    fuzz::putDownload("settings.ksml", data, size);
    Config config;
    if (!config.load("/downloads/settings.ksml")) {
        // A file that is there but did not read is kept from being saved over.
        if (!config.isUnreadable())
            __builtin_trap();
        return 0;
    }
    for (const std::string& key : topLevelTags(fuzz::text(data, size))) {
        (void)config.exists(key);
        (void)config.getValue(key);
        const std::vector<std::string> list = config.getList(key);
        (void)config.getNodeSize(key);
        if (const KSMLNodePtr node = config.getNode(key)) {
            config.mergeNode(key + "-copy", node);
            (void)node->emit();
        }
        config.setList(key, list);
        config.setValue(key, config.getValue(key + "-copy"));
        config.remove(key + "-copy");
    }
    return 0;
}
