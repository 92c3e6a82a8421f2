#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/stdext/point.h"

class FileStream;
using FileStreamPtr = std::shared_ptr<FileStream>;
class BinaryTree;
using BinaryTreePtr = std::shared_ptr<BinaryTree>;
using BinaryTreeVec = std::vector<BinaryTreePtr>;

// One node of a binary node-tree file (0xFE starts a node, 0xFF ends it, 0xFD
// escapes the next byte). The node's own data is loaded on first read; its
// children are listed on demand. All nodes of a file share one stream and
// move its position, so a tree is used by one thread at a time.
class BinaryTree
{
public:
    enum : uint8_t
    {
        BINARYTREE_ESCAPE_CHAR = 0xFD,
        BINARYTREE_NODE_START = 0xFE,
        BINARYTREE_NODE_END = 0xFF
    };

    explicit BinaryTree(FileStreamPtr fin);

    void seek(uint32_t pos);
    void skip(uint32_t len);
    uint32_t tell() const { return m_pos; }
    uint32_t size() { unserialize(); return static_cast<uint32_t>(m_buffer.size()); }

    uint8_t getU8();
    uint16_t getU16();
    uint32_t getU32();
    uint64_t getU64();
    std::string getString(uint16_t len = 0);
    // x, then y, one unsigned byte each.
    Point getPoint();

    BinaryTreeVec children();
    bool canRead() { unserialize(); return m_pos < m_buffer.size(); }

    void loadNodeData();
    // Reads past the rest of the node the stream stands in.
    void skipNode();

private:
    void unserialize()
    {
        if (m_pos == NotLoaded)
            loadNodeData();
    }
    template<typename T>
    T read(const char* failure);

    static constexpr uint32_t NotLoaded = 0xFFFFFFFF;

    FileStreamPtr m_fin;
    std::vector<uint8_t> m_buffer;
    uint32_t m_pos = NotLoaded;
    uint32_t m_startPos = 0;
};

// Writes the node-tree format onto a stream, escaping every data byte.
class BinaryTreeWriter
{
public:
    // Writes the root node's start (0xFE and type 0) at once.
    explicit BinaryTreeWriter(FileStreamPtr fout);

    void startNode(uint8_t node);
    void endNode();

    void addU8(uint8_t v);
    void addU16(uint16_t v);
    void addU32(uint32_t v);
    void addString(std::string_view v);
    void addPos(uint16_t x, uint16_t y, uint8_t z);
    void addPoint(const Point& point);
    void addBytes(const uint8_t* data, size_t len);

private:
    void addEscaped(uint8_t v);

    FileStreamPtr m_fout;
};
