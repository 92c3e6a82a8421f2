/*
 * Reads and writes trees of nested nodes whose marker bytes share one byte stream with escaped
 * data. A node being read remembers where its content starts; the first access to its data seeks
 * there, strips the escapes, steps over nested nodes and gathers the node's own bytes in a buffer,
 * through which later reads move a cursor. Listing children scans the same stretch again and
 * builds a node at each direct child's start marker. The writer goes the other way: added values
 * pass through one escaping helper while markers go out raw, so the caller must pair starts with
 * ends.
 */
#include "framework/core/binary_tree.h"

#include <cstring>
#include <limits>
#include <type_traits>

#include "framework/core/file_stream.h"
#include "framework/stdext/exception.h"

namespace {

// The walks below read every byte of a tree: over a cached stream they run
// on a reader, which keeps its position in registers, and hand the position
// back when done.
template<typename Body>
void walk(FileStream& fin, Body&& body)
{
    if (!fin.isCached()) {
        body(fin);
        return;
    }
    FileStream::Reader in = fin.reader();
    body(in);
    fin.seek(in.tell());
}

// Iterative: the nesting depth comes from the file and must not become
// stack depth.
template<typename In>
void skipNodeIn(In& in)
{
    // Starts at 1 because the start marker of the node being skipped has already been read; its
    // own end marker brings the count to 0.
    uint64_t depth = 1;
    while (depth > 0) {
        switch (in.getU8()) {
            case BinaryTree::BINARYTREE_NODE_START: ++depth; break;
            case BinaryTree::BINARYTREE_NODE_END: --depth; break;
            // Swallows the escaped byte, so a data byte 0xFF written as FD FF does not count as a
            // node end.
            case BinaryTree::BINARYTREE_ESCAPE_CHAR: in.getU8(); break;
            default: break;
        }
    }
}

} // namespace

// m_fin is declared before m_startPos and so is initialized first; the tell() must go through
// m_fin, since fin has been moved from. The recorded position lies just past the start marker,
// which makes the node's type its first data byte.
BinaryTree::BinaryTree(FileStreamPtr fin) : m_fin(std::move(fin)), m_startPos(m_fin->tell()) {}

void BinaryTree::skipNode()
{
    walk(*m_fin, [](auto& in) { skipNodeIn(in); });
}

void BinaryTree::loadNodeData()
{
    m_buffer.clear();
    // Also marks the node as loaded, because unserialize() loads only while m_pos is NotLoaded.
    m_pos = 0;
    m_fin->seek(m_startPos);
    walk(*m_fin, [this](auto& in) {
        for (;;) {
            uint8_t byte = in.getU8();
            if (byte == BINARYTREE_NODE_START) {
                skipNodeIn(in);
            } else if (byte == BINARYTREE_NODE_END) {
                break;
            } else {
                if (byte == BINARYTREE_ESCAPE_CHAR)
                    byte = in.getU8();
                m_buffer.push_back(byte);
            }
        }
    });
}

BinaryTreeVec BinaryTree::children()
{
    BinaryTreeVec children;
    m_fin->seek(m_startPos);
    walk(*m_fin, [&](auto& in) {
        for (;;) {
            const uint8_t byte = in.getU8();
            if (byte == BINARYTREE_NODE_START) {
                // A child starts where the stream stands.
                if constexpr (std::is_same_v<std::decay_t<decltype(in)>, FileStream::Reader>)
                    m_fin->seek(in.tell());
                // The constructor takes its start from m_fin->tell(), so the shared stream must
                // stand just past the start marker here, before skipNodeIn moves on.
                children.push_back(std::make_shared<BinaryTree>(m_fin));
                skipNodeIn(in);
            } else if (byte == BINARYTREE_NODE_END) {
                // Leaves only the lambda; walk() still hands the reader's position back to the
                // stream.
                return;
            } else if (byte == BINARYTREE_ESCAPE_CHAR) {
                in.getU8();
            }
        }
    });
    return children;
}

void BinaryTree::seek(uint32_t pos)
{
    unserialize();
    // A position equal to the size is allowed: it is the end, where canRead() is false.
    if (pos > m_buffer.size())
        throw stdext::exception("BinaryTree: seek failed");
    m_pos = pos;
}

void BinaryTree::skip(uint32_t len)
{
    unserialize();
    // Summed in 64 bits, as 32 would wrap: position 10 plus 4294967290 would give 4 and pass the
    // check.
    if (static_cast<uint64_t>(m_pos) + len > m_buffer.size())
        throw stdext::exception("BinaryTree: seek failed");
    m_pos += len;
}

template<typename T>
T BinaryTree::read(const char* failure)
{
    unserialize();
    if (static_cast<uint64_t>(m_pos) + sizeof(T) > m_buffer.size())
        throw stdext::exception(failure);
    // Copied bytewise because m_pos need not be aligned for T. The bytes are taken in host order,
    // which matches the writer's low byte first on little-endian machines.
    T v;
    std::memcpy(&v, m_buffer.data() + m_pos, sizeof(T));
    m_pos += sizeof(T);
    return v;
}

uint8_t BinaryTree::getU8() { return read<uint8_t>("BinaryTree: getU8 failed"); }
uint16_t BinaryTree::getU16() { return read<uint16_t>("BinaryTree: getU16 failed"); }
uint32_t BinaryTree::getU32() { return read<uint32_t>("BinaryTree: getU32 failed"); }
uint64_t BinaryTree::getU64() { return read<uint64_t>("BinaryTree: getU64 failed"); }

std::string BinaryTree::getString(uint16_t len)
{
    unserialize();
    // Length 0 means the string carries its own 16-bit length, as addString() writes it; that
    // prefix may itself be 0 and give an empty string.
    if (len == 0)
        len = getU16();
    if (static_cast<uint64_t>(m_pos) + len > m_buffer.size())
        throw stdext::exception("BinaryTree: getString failed: string length exceeded buffer size.");
    std::string ret(reinterpret_cast<const char*>(m_buffer.data() + m_pos), len);
    m_pos += len;
    return ret;
}

Point BinaryTree::getPoint()
{
    const int x = getU8();
    const int y = getU8();
    return {x, y};
}

BinaryTreeWriter::BinaryTreeWriter(FileStreamPtr fout) : m_fout(std::move(fout))
{
    m_fout->addU8(BinaryTree::BINARYTREE_NODE_START);
    m_fout->addU8(0);
}

void BinaryTreeWriter::addEscaped(uint8_t v)
{
    if (v == BinaryTree::BINARYTREE_ESCAPE_CHAR || v == BinaryTree::BINARYTREE_NODE_START || v == BinaryTree::BINARYTREE_NODE_END)
        m_fout->addU8(BinaryTree::BINARYTREE_ESCAPE_CHAR);
    m_fout->addU8(v);
}

void BinaryTreeWriter::startNode(uint8_t node)
{
    m_fout->addU8(BinaryTree::BINARYTREE_NODE_START);
    // The type is escaped like data, since a reader meets it as the node's first data byte.
    addEscaped(node);
}

void BinaryTreeWriter::endNode() { m_fout->addU8(BinaryTree::BINARYTREE_NODE_END); }

void BinaryTreeWriter::addU8(uint8_t v) { addEscaped(v); }

void BinaryTreeWriter::addU16(uint16_t v)
{
    // Each byte is escaped on its own after the split, so 0x01FE goes out as FD FE 01.
    addEscaped(static_cast<uint8_t>(v));
    addEscaped(static_cast<uint8_t>(v >> 8));
}

void BinaryTreeWriter::addU32(uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        addEscaped(static_cast<uint8_t>(v >> shift));
}

void BinaryTreeWriter::addString(std::string_view v)
{
    // The limit counts bytes before escaping, because the reader applies the length to the
    // unescaped buffer.
    if (v.size() > std::numeric_limits<uint16_t>::max())
        throw stdext::exception("too long string");
    addU16(static_cast<uint16_t>(v.size()));
    addBytes(reinterpret_cast<const uint8_t*>(v.data()), v.size());
}

void BinaryTreeWriter::addPos(uint16_t x, uint16_t y, uint8_t z)
{
    addU16(x);
    addU16(y);
    addU8(z);
}

void BinaryTreeWriter::addPoint(const Point& point)
{
    addEscaped(static_cast<uint8_t>(point.x));
    addEscaped(static_cast<uint8_t>(point.y));
}

void BinaryTreeWriter::addBytes(const uint8_t* data, size_t len)
{
    for (size_t i = 0; i < len; ++i)
        addEscaped(data[i]);
}
