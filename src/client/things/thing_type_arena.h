#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

// The thing types of one load, with their reference counts, are placed one
// after another in large blocks: tens of thousands of objects then cost no
// allocator walk each, neither when they are made nor when a reload drops
// them. The blocks go as a whole with the last of those types, so a type
// still held from an old load keeps its load's blocks.
class ThingTypeArena
{
public:
    void* allocate(size_t size, size_t align)
    {
        size_t at = (m_used + align - 1) / align * align;
        if (m_blocks.empty() || at + size > BlockSize) {
            // Not zeroed: every object placed here is constructed in place.
            m_blocks.emplace_back(new std::byte[std::max(BlockSize, size)]);
            at = 0;
        }
        m_used = at + size;
        return m_blocks.back().get() + at;
    }

private:
    static constexpr size_t BlockSize = 1 << 20;
    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
    size_t m_used = 0;
};

// Deallocation is the arena's own end; every copy holds the arena.
template<typename T>
struct ThingTypeAllocator
{
    using value_type = T;
    explicit ThingTypeAllocator(std::shared_ptr<ThingTypeArena> arena) : arena(std::move(arena)) {}
    template<typename U>
    ThingTypeAllocator(const ThingTypeAllocator<U>& other) : arena(other.arena) {}
    T* allocate(size_t n) { return static_cast<T*>(arena->allocate(n * sizeof(T), alignof(T))); }
    void deallocate(T*, size_t) {}
    template<typename U>
    bool operator==(const ThingTypeAllocator<U>& other) const { return arena == other.arena; }

    std::shared_ptr<ThingTypeArena> arena;
};
