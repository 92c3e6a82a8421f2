/*
 * Checks a reader and a writer of nested binary nodes, first against bytes spelled out by hand and
 * then against each other. Reader tests wrap literal bytes in a stream, take its root node and
 * compare the data and children found; writer tests run a callback on a file and compare the raw
 * bytes on disk. In this format 0xFE opens a node, 0xFF closes it, and 0xFD marks the following
 * byte as plain data. The last test writes random trees and reads them back.
 */
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "framework/core/binary_tree.h"
#include "framework/core/file_stream.h"
#include "framework/core/resource_manager.h"
#include "framework/stdext/exception.h"
#include "resources_helpers.h"

namespace {

// Takes ints so that values such as 0xFE and character literals fit in one brace list; as char,
// 0xFE would be a narrowing error where char is signed.
FileStreamPtr streamOf(std::initializer_list<int> bytes)
{
    std::string data;
    for (int b : bytes)
        data.push_back(static_cast<char>(b));
    return std::make_shared<FileStream>("tree", data);
}

// Reads from the node's current position to its end, so a second call right after the first
// returns an empty string.
std::string dataOf(const BinaryTreePtr& node)
{
    std::string data;
    while (node->canRead())
        data.push_back(static_cast<char>(node->getU8()));
    return data;
}

class BinaryTreeWriterTest : public ResourcesTest
{
protected:
    void SetUp() override
    {
        ResourcesTest::SetUp();
        // written() looks for the file under m_dir, so what g_resources creates has to land there.
        useTempAsWorkDir();
    }
    // The bytes a writer produced, read back from the written file.
    std::string written(const std::function<void(BinaryTreeWriter&)>& body)
    {
        auto out = g_resources.createFile("/tree.bin");
        out->cache();
        BinaryTreeWriter writer(out);
        body(writer);
        // The file is read from disk right after this, so the stream must have handed over its
        // bytes first.
        out->flush();
        out->close();
        // Nothing here ends the root node, so the expected texts carry no closing 0xFF for it.
        return slurp(m_dir / "tree.bin").substr(2); // past the root's FE 00
    }
};

} // namespace

TEST(BinaryTree, NodeDataSkipsChildrenAndUnescapes)
{
    {
        // The root's own bytes lie on both sides of its child, 0x01 before and 0x03 after; reading
        // joins them and leaves out 0x02.
        auto root = streamOf({0xFE, 0x01, 0xFE, 0x02, 0xFF, 0x03, 0xFF})->getBinaryTree();
        EXPECT_EQ(dataOf(root), std::string("\x01\x03", 2));
        auto children = root->children();
        ASSERT_EQ(children.size(), 1u);
        EXPECT_EQ(dataOf(children[0]), std::string("\x02", 1));
    }
    {
        // Without the 0xFD, the second 0xFE would open a child instead of being the data byte
        // between 0x05 and 0x06.
        auto root = streamOf({0xFE, 0x05, 0xFD, 0xFE, 0x06, 0xFF})->getBinaryTree();
        EXPECT_EQ(dataOf(root), std::string("\x05\xFE\x06", 3));
        EXPECT_TRUE(root->children().empty());
    }
    {
        // An escaped marker inside a child does not end the child early.
        auto root = streamOf({0xFE, 0x01, 0xFE, 0x02, 0xFD, 0xFF, 0xFF, 0xFE, 0x03, 0xFF, 0xFF})->getBinaryTree();
        // Children are listed before the root's data is read here, the reverse of the first case;
        // neither order may disturb the other.
        auto children = root->children();
        ASSERT_EQ(children.size(), 2u);
        EXPECT_EQ(dataOf(children[0]), std::string("\x02\xFF", 2));
        EXPECT_EQ(dataOf(children[1]), std::string("\x03", 1));
        EXPECT_EQ(dataOf(root), std::string("\x01", 1));
    }
}

TEST(BinaryTree, EmptyNodeAndReadBounds)
{
    auto empty = streamOf({0xFE, 0xFF})->getBinaryTree();
    EXPECT_EQ(thrownText([&] { empty->getU8(); }), "BinaryTree: getU8 failed");
    EXPECT_TRUE(empty->children().empty());

    auto node = streamOf({0xFE, 0x01, 0x02, 0x03, 0xFF})->getBinaryTree();
    // Three data bytes cannot fill a U32, and the failed read leaves the position at 0, so the U16
    // below still starts at the first byte.
    EXPECT_EQ(thrownText([&] { node->getU32(); }), "BinaryTree: getU32 failed");
    EXPECT_EQ(node->tell(), 0u);
    // Low byte first: 0x01 0x02 reads as 0x0201.
    EXPECT_EQ(node->getU16(), 0x0201);
    // Position 3 equals the data size and is a legal end position; 4 is the first one refused.
    EXPECT_NO_THROW(node->seek(3));
    EXPECT_EQ(thrownText([&] { node->seek(4); }), "BinaryTree: seek failed");
    node->seek(1);
    // From 1, skipping 3 would reach 4, past the end. The position stays at 1, so the skip of 2
    // that follows just reaches 3.
    EXPECT_EQ(thrownText([&] { node->skip(3); }), "BinaryTree: seek failed");
    EXPECT_NO_THROW(node->skip(2));
    node->seek(0);
    EXPECT_EQ(node->getPoint(), Point(1, 2));
}

TEST(BinaryTree, StringLengthBeyondTheDataThrowsAfterTheLength)
{
    // The length prefix 0x09 0x00 announces nine bytes where two remain.
    auto node = streamOf({0xFE, 0x09, 0x00, 'a', 'b', 0xFF})->getBinaryTree();
    EXPECT_EQ(thrownText([&] { node->getString(); }), "BinaryTree: getString failed: string length exceeded buffer size.");
    // Unlike the failed getU32 above, this failure keeps the prefix consumed, so an explicit
    // length of 2 then reads "ab".
    EXPECT_EQ(node->tell(), 2u);
    EXPECT_EQ(node->getString(2), "ab");
}

TEST(BinaryTree, ListingChildrenTwiceGivesTheSameNodes)
{
    auto root = streamOf({0xFE, 0x00, 0xFE, 0x0A, 0xFF, 0xFE, 0x0B, 0xFE, 0x0C, 0xFF, 0xFF, 0xFF})->getBinaryTree();
    auto first = root->children();
    ASSERT_EQ(first.size(), 2u);
    // Uses up the second child's one data byte; the second listing must still yield 0x0B from its
    // start.
    EXPECT_EQ(first[1]->getU8(), 0x0B);
    auto second = root->children();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(dataOf(second[0]), "\x0A");
    EXPECT_EQ(dataOf(second[1]), "\x0B");
    auto grandchildren = second[1]->children();
    ASSERT_EQ(grandchildren.size(), 1u);
    EXPECT_EQ(dataOf(grandchildren[0]), "\x0C");
}

TEST(BinaryTree, DeepAndUnterminatedNestingFailsWithoutCrashing)
{
    // A parser that recursed once per level would risk running out of stack at this depth.
    constexpr int Depth = 100000;
    std::string deep(1, '\xFE');
    deep += '\x01';
    deep += std::string(Depth, '\xFE');
    deep += std::string(Depth, '\xFF');
    deep += '\xFF';
    auto stream = std::make_shared<FileStream>("deep", deep);
    auto root = stream->getBinaryTree();
    EXPECT_EQ(dataOf(root), "\x01");
    // The other 99999 nodes sit below this one child, one inside the next.
    EXPECT_EQ(root->children().size(), 1u);

    // The same nesting with its ends cut off: the stream runs out.
    auto cut = std::make_shared<FileStream>("cut", deep.substr(0, 2 + Depth));
    // Taking the root must not throw, as this call stands outside thrownText; the missing ends
    // surface once children or data are asked for. Even getU8 fails, although 0x01 is present,
    // because the node's end is never found.
    auto cutRoot = cut->getBinaryTree();
    EXPECT_EQ(thrownText([&] { cutRoot->children(); }), "in file 'cut': read failed");
    EXPECT_EQ(thrownText([&] { cutRoot->getU8(); }), "in file 'cut': read failed");
}

TEST_F(BinaryTreeWriterTest, EscapesEveryDataByte)
{
    EXPECT_EQ(written([](BinaryTreeWriter& w) { w.addU16(0xFDFD); }), "\xFD\xFD\xFD\xFD");
    // The low byte comes first, giving 41 FE 00 FF, and the two marker values each gain a 0xFD.
    // The explicit length 6 keeps the embedded zero in the expected text.
    EXPECT_EQ(written([](BinaryTreeWriter& w) { w.addU32(0xFF00FE41); }), std::string("\x41\xFD\xFE\x00\xFD\xFF", 6));
    EXPECT_EQ(written([](BinaryTreeWriter& w) {
                  // The opening marker stays bare while the type byte after it is escaped like
                  // data: FE, then FD FE. The closing FF from endNode is bare too.
                  w.startNode(0xFE);
                  w.addPos(0x0102, 0xFFFF, 7);
                  w.addPoint({3, 0xFD});
                  w.endNode();
              }),
              "\xFE\xFD\xFE\x02\x01\xFD\xFF\xFD\xFF\x07\x03\xFD\xFD\xFF");
}

TEST_F(BinaryTreeWriterTest, StringLengthLimit)
{
    EXPECT_EQ(written([](BinaryTreeWriter& w) { w.addString(std::string(65535, 'a')); }).size(), 4u + 65535u) << "both length bytes are 0xFF, escaped";

    auto out = std::make_shared<FileStream>("memory", std::string_view());
    BinaryTreeWriter writer(out);
    EXPECT_EQ(thrownText([&] { writer.addString(std::string(65536, 'a')); }), "too long string");
    // These two bytes are the root's opening FE 00 from the constructor, so the length is checked
    // before its prefix goes out.
    EXPECT_EQ(out->size(), 2u) << "nothing of the refused string was written";
}

TEST_F(BinaryTreeWriterTest, RandomTreesRoundTrip)
{
    // The fixed seed yields the same trees on each run, so a failing round can be reproduced from
    // its traced number.
    std::mt19937 rng(1234);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // A tree of depth up to 4; every node holds random bytes, markers included.
        struct Expected
        {
            std::string data;
            std::vector<Expected> children;
        };
        std::function<Expected(int)> make = [&](int depth) {
            Expected node;
            // At least one byte is needed, because emit passes data[0] as the node type.
            const int len = static_cast<int>(rng() % 6) + 1;
            for (int i = 0; i < len; ++i)
                node.data.push_back(static_cast<char>(0xFA + rng() % 6)); // around the markers
            if (depth < 4) {
                const int kids = static_cast<int>(rng() % 3);
                for (int i = 0; i < kids; ++i)
                    node.children.push_back(make(depth + 1));
            }
            return node;
        };
        const Expected root = make(1);

        auto out = g_resources.createFile("/random.bin");
        out->cache();
        {
            BinaryTreeWriter writer(out);
            // Writes the children of a node, not the node itself, since the constructor has
            // already opened the root. A child's first byte goes out as its type and the rest as
            // data; the reader returns both as one run of bytes.
            std::function<void(const Expected&)> emit = [&](const Expected& node) {
                for (const Expected& child : node.children) {
                    writer.startNode(static_cast<uint8_t>(child.data[0]));
                    writer.addBytes(reinterpret_cast<const uint8_t*>(child.data.data()) + 1, child.data.size() - 1);
                    emit(child);
                    writer.endNode();
                }
            };
            writer.addBytes(reinterpret_cast<const uint8_t*>(root.data.data()), root.data.size());
            emit(root);
            // Closes the root opened by the constructor; without it a reader would run off the end
            // of the stream.
            writer.endNode();
        }
        out->flush();
        out->close();

        auto in = g_resources.openFile("/random.bin");
        in->cache();
        // Compares the shape alone; checkData walks the tree again for the bytes, listing the
        // children afresh.
        std::function<void(const BinaryTreePtr&, const Expected&)> check = [&](const BinaryTreePtr& node, const Expected& expected) {
            const auto children = node->children();
            ASSERT_EQ(children.size(), expected.children.size());
            for (size_t i = 0; i < children.size(); ++i)
                check(children[i], expected.children[i]);
        };
        auto tree = in->getBinaryTree();
        // The root was opened with type 0 and not with root.data[0], so that byte must come off
        // before the comparison.
        EXPECT_EQ(tree->getU8(), 0) << "the root's type";
        std::string rootData;
        while (tree->canRead())
            rootData.push_back(static_cast<char>(tree->getU8()));
        EXPECT_EQ(rootData, root.data);
        check(tree, root);
        std::function<void(const BinaryTreePtr&, const Expected&)> checkData = [&](const BinaryTreePtr& node, const Expected& expected) {
            const auto children = node->children();
            for (size_t i = 0; i < children.size(); ++i) {
                EXPECT_EQ(dataOf(children[i]), expected.children[i].data);
                checkData(children[i], expected.children[i]);
            }
        };
        checkData(tree, root);
    }
}
