#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct PHYSFS_File;
class BinaryTree;
using BinaryTreePtr = std::shared_ptr<BinaryTree>;

// One file of the virtual file system read or written as little-endian
// integers, byte blocks and length-prefixed strings. Uncached, every call goes
// to the file handle; cached, the whole file lives in memory and the handle of
// a read-only stream is released at once. Used by one thread at a time.
class FileStream : public std::enable_shared_from_this<FileStream>
{
public:
    // Bounds-checked little-endian reads over a cached stream's bytes, for
    // the hot loops of loaders. A reader kept in a local lives in registers
    // only; the stream's own reads keep its cursor in a register too but
    // store it on every read, since the stream is shared and its position
    // must be right whenever someone else looks. A reader is valid while its
    // stream lives and the buffer is unchanged (no write, cache or close);
    // hand its position back with seek(reader.tell()).
    class Reader
    {
    public:
        Reader() = default;

        uint8_t getU8() { return get<uint8_t>(); }
        uint16_t getU16() { return get<uint16_t>(); }
        uint32_t getU32() { return get<uint32_t>(); }
        uint64_t getU64() { return get<uint64_t>(); }
        int8_t get8() { return static_cast<int8_t>(getU8()); }
        int16_t get16() { return static_cast<int16_t>(getU16()); }
        int32_t get32() { return static_cast<int32_t>(getU32()); }
        int64_t get64() { return static_cast<int64_t>(getU64()); }
        std::string getString();
        // Copies len bytes out, or throws with the position unchanged.
        void getBytes(void* out, uint32_t len);
        void skip(uint32_t len);
        uint32_t tell() const { return static_cast<uint32_t>(m_cursor - m_begin); }
        bool eof() const { return m_cursor >= m_end; }

    private:
        friend class FileStream;

        Reader(const FileStream* stream, const uint8_t* begin, size_t pos, size_t size)
            : m_begin(begin), m_cursor(begin + pos), m_end(begin + size), m_stream(stream)
        {}

        size_t left() const { return static_cast<size_t>(m_end - m_cursor); }
        // One compare, a copy and a pointer bump; the position is unchanged
        // when the value does not fit. The buffer is little-endian like the
        // host. The bound is checked on the next position itself, so the
        // compare and the bump share one add; user-space addresses are far
        // below the top, so the sum cannot wrap.
        template<typename T>
        [[nodiscard]] bool tryGet(T& v)
        {
            const uint8_t* p = m_cursor;
            const uintptr_t next = reinterpret_cast<uintptr_t>(p) + sizeof(T);
            if (next > reinterpret_cast<uintptr_t>(m_end)) [[unlikely]]
                return false;
            std::memcpy(&v, p, sizeof(T));
            m_cursor = reinterpret_cast<const uint8_t*>(next);
            return true;
        }
        // The failure path never returns, so a loop over a local reader
        // keeps its range in registers.
        template<typename T>
        T get()
        {
            T v;
            if (!tryGet(v)) [[unlikely]]
                m_stream->throwReadFailed();
            return v;
        }

        const uint8_t* m_begin = nullptr;
        const uint8_t* m_cursor = nullptr;
        const uint8_t* m_end = nullptr;
        const FileStream* m_stream = nullptr;
    };

    FileStream(std::string name, PHYSFS_File* handle, bool writeable);
    // A cached, read-only stream over a copy of the bytes.
    FileStream(std::string name, std::string_view buffer);
    ~FileStream();

    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    void cache();
    void close();
    void flush();
    void write(const void* data, uint32_t size);
    int read(void* buffer, uint32_t size, uint32_t nmemb = 1);
    void seek(uint32_t pos);
    void skip(uint32_t len);
    uint32_t size();
    uint32_t tell();
    bool eof();
    const std::string& name() const { return m_name; }
    bool isCached() const { return m_caching; }
    // A reader at the stream's position; the stream must be cached.
    Reader reader() const;

    uint8_t getU8() { return readValue<uint8_t>(); }
    uint16_t getU16() { return readValue<uint16_t>(); }
    uint32_t getU32() { return readValue<uint32_t>(); }
    uint64_t getU64() { return readValue<uint64_t>(); }
    int8_t get8() { return static_cast<int8_t>(getU8()); }
    int16_t get16() { return static_cast<int16_t>(getU16()); }
    int32_t get32() { return static_cast<int32_t>(getU32()); }
    int64_t get64() { return static_cast<int64_t>(getU64()); }
    std::string getString();
    BinaryTreePtr getBinaryTree();

    void startNode(uint8_t type);
    void endNode();
    void addU8(uint8_t v);
    void addU16(uint16_t v);
    void addU32(uint32_t v);
    void addU64(uint64_t v);
    void add8(int8_t v) { addU8(static_cast<uint8_t>(v)); }
    void add16(int16_t v) { addU16(static_cast<uint16_t>(v)); }
    void add32(int32_t v) { addU32(static_cast<uint32_t>(v)); }
    void add64(int64_t v) { addU64(static_cast<uint64_t>(v)); }
    void addString(std::string_view v);

    [[noreturn]] void throwError(std::string_view message, bool physfsError = false) const;
    PHYSFS_File* handle() const;

private:
    // The typed reads are the hot path of every data loader. An uncached
    // stream has an empty read range, so the mode needs no test of its own
    // here: the one compare sends it to the file-system read, and a cached
    // stream at its end to the error, which leaves the position as it was.
    //
    // The file-system read returns into the caller's loop, so the cursor is
    // stored on every read. After either path it stands one value further
    // on: in an uncached stream the empty range's cursor runs on past its
    // end, which keeps every later read on the file-system path, and the
    // cursor is a plain induction variable of the caller's loop, which then
    // needs no counter of its own. The call hands back a zero-extended word
    // whose range is stated, so merging it with the inline load needs no
    // extension.
    template<typename T>
    T readValue()
    {
        const uint8_t* const cursor = m_range.m_cursor;
        const uintptr_t next = reinterpret_cast<uintptr_t>(cursor) + sizeof(T);
        uint64_t word;
        if (next <= reinterpret_cast<uintptr_t>(m_range.m_end)) [[likely]] {
            T v;
            std::memcpy(&v, cursor, sizeof(T));
            word = v;
        } else {
            word = readOutsideRange<T>();
            if (word > std::numeric_limits<T>::max())
                __builtin_unreachable();
        }
        m_range.m_cursor = reinterpret_cast<const uint8_t*>(next);
        return static_cast<T>(word);
    }
    // A read from the file itself when uncached, zero-extended; the error
    // when cached. It never changes the read range.
    template<typename T>
    [[gnu::noinline, gnu::cold]] uint64_t readOutsideRange();
    [[noreturn, gnu::cold, gnu::noinline]] void throwReadFailed() const;

    size_t cachedPos() const { return m_range.tell(); }
    // Re-points the read range at the buffer; needed after every change of it.
    void setView(size_t pos) { m_range = Reader(this, m_data.data(), pos, m_data.size()); }
    // Grows the buffer to hold `end` bytes; positions stay 32-bit.
    void growTo(uint64_t end);
    template<typename T>
    void cachedWrite(T v);

    // Leaves new bytes uninitialised: the whole-file read and the copying
    // constructor fill them at once, and the writes zero what they grow by.
    template<typename T>
    struct UninitialisedAllocator : std::allocator<T>
    {
        using value_type = T;
        UninitialisedAllocator() = default;
        template<typename U>
        UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept
        {
        }
        template<typename U>
        void construct(U* p) noexcept
        {
            ::new (static_cast<void*>(p)) U;
        }
        template<typename U, typename... Args>
        void construct(U* p, Args&&... args)
        {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    };

    std::vector<uint8_t, UninitialisedAllocator<uint8_t>> m_data;
    std::string m_name;
    PHYSFS_File* m_fileHandle = nullptr;
    // The position in the buffer and the bytes left to read; empty while
    // the stream is uncached.
    Reader m_range;
    bool m_writeable = false;
    bool m_caching = false;
};

using FileStreamPtr = std::shared_ptr<FileStream>;
