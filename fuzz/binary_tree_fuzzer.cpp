// Node trees (0xFE/0xFF/0xFD framed): the root read from a cached stream,
// every node's data read field by field as a loader does, every child
// listed, to a bounded depth and node count.
#include "framework/core/binary_tree.h"
#include "framework/core/file_stream.h"
#include "framework/stdext/exception.h"
#include "fuzz_support.h"

namespace {

constexpr int MaxDepth = 64;
constexpr int MaxNodes = 4096;

// The node's own bytes say which field comes next, so the fuzzer reaches
// every read at every position.
void readFields(BinaryTree& node)
{
    while (node.canRead()) {
        switch (node.getU8() % 8) {
            case 0: (void)node.getU16(); break;
            case 1: (void)node.getU32(); break;
            case 2: (void)node.getU64(); break;
            case 3: (void)node.getString(); break;
            case 4: (void)node.getString(node.getU8()); break;
            case 5: (void)node.getPoint(); break;
            case 6: node.skip(node.getU8()); break;
            case 7: node.seek(node.tell() + node.getU8()); break;
        }
    }
}

void walk(const BinaryTreePtr& node, int depth, int& nodes)
{
    if (depth > MaxDepth || ++nodes > MaxNodes)
        return;
    try {
        readFields(*node);
    } catch (const stdext::exception&) {
    }
    try {
        for (const auto& child : node->children())
            walk(child, depth + 1, nodes);
    } catch (const stdext::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (fuzz::quietLogger(), true);
    (void)quiet;

    auto stream = std::make_shared<FileStream>("/fuzz.otb", fuzz::text(data, size));
    try {
        // A loader reads a signature word before the root node.
        (void)stream->getU32();
        const BinaryTreePtr root = stream->getBinaryTree();
        int nodes = 0;
        walk(root, 0, nodes);
    } catch (const stdext::exception&) {
    }
    return 0;
}
