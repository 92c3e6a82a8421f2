#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/ksml/ksml_document.h"
#include "framework/platform/mouse.h"
#include "framework/platform/platform_window.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/path.h"

// Cursor sets: a KSML file whose "Cursors" node names one image and hot spot
// per cursor.
void Mouse::loadCursors(const std::string& file)
{
    try {
        const KSMLDocumentPtr doc = KSMLDocument::parse(g_resources.guessFilePath(file, "ksml"));
        const KSMLNodePtr cursors = doc->at("Cursors");
        for (const auto& cursor : cursors->children()) {
            const Point hotSpot = cursor->at("hot-spot")->value<Point>();
            const std::string image = cursor->at("image")->value<std::string>();
            addCursor(cursor->tag(), stdext::resolve_path(image, cursor->source()), hotSpot);
        }
        // Only once the whole set has loaded, so a broken set leaves the
        // cursor as it was.
        const auto it = m_cursors.find("default");
        if (it != m_cursors.end())
            g_window.setMouseCursor(it->second);
    } catch (const stdext::exception& e) {
        g_logger.error("Unable to load cursors file: {}", e.what());
    }
}

void Mouse::addCursor(const std::string& name, const std::string& file, const Point& hotSpot)
{
    const int id = g_window.internalLoadMouseCursor(file, hotSpot);
    if (id < 0) {
        g_logger.error("Unable to load cursor {}", name);
        return;
    }
    m_cursors[name] = id;
}
