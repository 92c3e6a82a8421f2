// KSML documents: the reader, the typed value reads a loader makes of every
// node, and the writer over whatever tree the reader built.
#include <sstream>

#include "framework/ksml/ksml_document.h"
#include "framework/stdext/color.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/rect.h"
#include "fuzz_support.h"

namespace {

// Each read either gives a value or throws the engine's error; any other
// exception escapes to the fuzzer as the fault it would be in a loader.
template<typename T>
void tryValue(const KSMLNodePtr& node)
{
    try {
        (void)node->value<T>();
    } catch (const stdext::exception&) {
    }
}

// One typed read per node, its type picked by the node's own text: a failed
// read throws, and a throw per type per node would slow the search tenfold.
void readAll(const KSMLNodePtr& node)
{
    switch ((node->tag().size() + node->rawValue().size()) % 11) {
        case 0: tryValue<std::string>(node); break;
        case 1: tryValue<bool>(node); break;
        case 2: tryValue<int>(node); break;
        case 3: tryValue<double>(node); break;
        case 4: tryValue<uint8_t>(node); break;
        case 5: tryValue<uint16_t>(node); break;
        case 6: tryValue<Color>(node); break;
        case 7: tryValue<Point>(node); break;
        case 8: tryValue<PointF>(node); break;
        case 9: tryValue<Size>(node); break;
        case 10: tryValue<Rect>(node); break;
    }
    for (const auto& child : node->allChildren())
        readAll(child);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (fuzz::quietLogger(), true);
    (void)quiet;

    std::istringstream in{ std::string(fuzz::text(data, size)) };
    KSMLDocumentPtr doc;
    try {
        doc = KSMLDocument::parse(in, "/fuzz.ksml");
    } catch (const stdext::exception&) {
        return 0;
    }
    readAll(doc);
    (void)doc->emit();
    // A copy of the tree merged into the document's first child, as module
    // and style loading do with what they read.
    if (!doc->allChildren().empty()) {
        doc->allChildren().front()->merge(doc->clone());
        (void)doc->emit();
    }
    return 0;
}
