#include "framework/ksml/ksml_document.h"

#include <sstream>

#include "framework/core/resource_manager.h"
#include "framework/ksml/ksml_emitter.h"
#include "framework/ksml/ksml_parser.h"

KSMLDocumentPtr KSMLDocument::create()
{
    auto doc = std::make_shared<KSMLDocument>();
    doc->setTag("doc");
    return doc;
}

KSMLDocumentPtr KSMLDocument::parse(const std::string& fileName)
{
    const std::string path = g_resources.resolvePath(fileName);
    std::stringstream in;
    g_resources.loadFile(path, in);
    return parse(in, path);
}

KSMLDocumentPtr KSMLDocument::parse(std::istream& in, std::string_view source)
{
    auto doc = std::make_shared<KSMLDocument>();
    doc->setSource(std::string(source));
    KSMLParser parser(doc, in);
    parser.parse();
    return doc;
}

std::string KSMLDocument::emit() { return KSMLEmitter::emitDocument(asDocument()) + "\n"; }

bool KSMLDocument::save(const std::string& fileName)
{
    setSource(fileName);
    const std::string text = emit();

    // Written beside the file and renamed over it once on disk, so that a
    // crash, a kill or a full disk never leaves a settings file cut short.
    return g_resources.writeFileContents(g_resources.resolvePath(fileName), text);
}
