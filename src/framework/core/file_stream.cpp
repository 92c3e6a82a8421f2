/*
 * Byte stream that works either straight on a PhysicsFS handle or on a copy of the data in memory.
 * Uncached calls go through handle(), which throws once the file is closed; cached ones move a
 * cursor, m_range, over m_data. That cursor is a raw pointer, so code that resizes m_data saves
 * the position first and calls setView() afterwards. cache() loads a readable file whole and
 * closes it, while a writeable one keeps its handle so that flush() can write the buffer out. Most
 * failures go through throwError(), which names the file.
 */
#include "framework/core/file_stream.h"

#include <limits>

#include <physfs.h>

#include "framework/core/binary_tree.h"
#include "framework/core/logger.h"
#include "framework/stdext/exception.h"

namespace {

constexpr uint8_t NodeStart = 0xFE;
constexpr uint8_t NodeEnd = 0xFF;
// Exclusive limit: the longest string read back is 8191 bytes. It also sizes the stack buffer in
// getString().
constexpr uint32_t MaxStringRead = 8192;
constexpr size_t ReadChunk = 64 * 1024;

// PhysicsFS clears the error code when it is read, so ask once per failure, before making another
// PhysicsFS call.
const char* streamPhysfsError() { return PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()); }

} // namespace

// The stream owns the handle from here on: close(), cache() or the destructor closes it.
FileStream::FileStream(std::string name, PHYSFS_File* handle, bool writeable)
    : m_name(std::move(name)), m_fileHandle(handle), m_writeable(writeable)
{
}

FileStream::FileStream(std::string name, std::string_view buffer) : m_name(std::move(name)), m_caching(true)
{
    m_data.resize(buffer.size());
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!buffer.empty())
        std::memcpy(m_data.data(), buffer.data(), buffer.size());
    setView(0);
}

FileStream::~FileStream()
{
    // Once the file system is shut down its handles are gone; closing one then
    // would touch freed memory.
    if (!PHYSFS_isInit())
        return;
    // close() can throw, and an exception leaving a destructor would end the program, so the
    // failure is only logged.
    try {
        close();
    } catch (const std::exception& e) {
        g_logger.error(e.what());
    }
}

void FileStream::throwError(std::string_view message, bool physfsError) const
{
    std::string text = fmt::format("in file '{}': {}", m_name, message);
    if (physfsError)
        text += fmt::format(": {}", streamPhysfsError());
    throw stdext::exception(text);
}

void FileStream::throwReadFailed() const { throwError("read failed"); }

// A closed stream has no handle; the file system would dereference it.
PHYSFS_File* FileStream::handle() const
{
    if (!m_fileHandle) [[unlikely]]
        throwError("file is closed");
    return m_fileHandle;
}

// Slow path for a number the cached range cannot supply. A cached stream has nothing beyond its
// range, so that is a failed read; an uncached one reads a little-endian value from the file.
template<typename T>
uint64_t FileStream::readOutsideRange()
{
    if (m_caching)
        throwReadFailed();

    bool ok;
    T v = 0;
    if constexpr (sizeof(T) == 1) {
        ok = PHYSFS_readBytes(handle(), &v, 1) == 1;
    } else if constexpr (sizeof(T) == 2) {
        ok = PHYSFS_readULE16(handle(), &v) != 0;
    } else if constexpr (sizeof(T) == 4) {
        ok = PHYSFS_readULE32(handle(), &v) != 0;
    } else {
        static_assert(sizeof(T) == 8);
        // PHYSFS_uint64 and uint64_t may be distinct types of the same width, so &v might not
        // convert; the value goes through a temporary.
        PHYSFS_uint64 w = 0;
        ok = PHYSFS_readULE64(handle(), &w) != 0;
        v = w;
    }
    if (!ok)
        throwError("read failed", true);
    return v;
}

// The template's body is visible only in this source file, so each width used elsewhere has to be
// instantiated here.
template uint64_t FileStream::readOutsideRange<uint8_t>();
template uint64_t FileStream::readOutsideRange<uint16_t>();
template uint64_t FileStream::readOutsideRange<uint32_t>();
template uint64_t FileStream::readOutsideRange<uint64_t>();

// Makes the buffer reach at least end and keeps the position; it never shrinks. end is 64-bit so
// that a position plus a length cannot wrap before the check against the 32-bit limit.
void FileStream::growTo(uint64_t end)
{
    if (end > std::numeric_limits<uint32_t>::max())
        throwError("write failed: file too large");
    if (m_data.size() < end) {
        // Read before the resize, which may move the buffer and leave the cursor dangling.
        const size_t pos = cachedPos();
        const size_t old = m_data.size();
        m_data.resize(static_cast<size_t>(end));
        std::memset(m_data.data() + old, 0, m_data.size() - old);
        setView(pos);
    }
}

void FileStream::cache()
{
    // An uncached stream's read range says nothing of its position.
    const size_t carried = m_caching ? cachedPos() : 0;
    m_caching = true;
    setView(carried);
    // A writeable stream starts with an empty buffer or the one it has; the file's contents are
    // not loaded. Without a handle the data is already in memory, so a second call changes
    // nothing.
    if (m_writeable || !m_fileHandle)
        return;

    const PHYSFS_sint64 pos = PHYSFS_tell(handle());
    if (pos < 0 || !PHYSFS_seek(handle(), 0))
        throwError("unable to read file data", true);

    // The length may be unknown (-1) or beyond what 32-bit positions can
    // address; read to the end in chunks and insist on the whole file.
    const PHYSFS_sint64 length = PHYSFS_fileLength(handle());
    if (length > static_cast<PHYSFS_sint64>(std::numeric_limits<uint32_t>::max()))
        throwError("unable to read file data: file too large");
    // Filled apart from m_data, which is replaced only after the whole file has been read.
    decltype(m_data) data;
    if (length >= 0) {
        data.resize(static_cast<size_t>(length));
        if (length > 0 && PHYSFS_readBytes(handle(), data.data(), static_cast<PHYSFS_uint64>(length)) != length)
            throwError("unable to read file data", true);
    } else {
        for (;;) {
            const size_t at = data.size();
            if (at + ReadChunk > std::numeric_limits<uint32_t>::max())
                throwError("unable to read file data: file too large");
            data.resize(at + ReadChunk);
            const PHYSFS_sint64 got = PHYSFS_readBytes(handle(), data.data() + at, ReadChunk);
            if (got < 0)
                throwError("unable to read file data", true);
            data.resize(at + static_cast<size_t>(got));
            // A short chunk must mean the end of the file. 100000 bytes arrive as 65536 and then
            // 34464; a file of exactly 65536 needs a second read, which gets 0.
            if (static_cast<size_t>(got) < ReadChunk) {
                if (!PHYSFS_eof(handle()))
                    throwError("unable to read file data", true);
                break;
            }
        }
    }
    m_data = std::move(data);
    setView(static_cast<size_t>(std::min<PHYSFS_sint64>(pos, static_cast<PHYSFS_sint64>(m_data.size()))));

    PHYSFS_close(m_fileHandle);
    m_fileHandle = nullptr;
}

// Does not flush: cached bytes that flush() has not written are dropped. If PhysicsFS refuses to
// close, the handle and the buffer stay, so the call can be repeated. Afterwards a cached stream
// is empty.
void FileStream::close()
{
    if (m_fileHandle && PHYSFS_isInit()) {
        if (!PHYSFS_close(m_fileHandle))
            throwError("close failed", true);
        m_fileHandle = nullptr;
    }
    m_data.clear();
    m_data.shrink_to_fit();
    setView(0);
}

void FileStream::flush()
{
    if (!m_writeable)
        throwError("filestream is not writeable");
    if (!m_fileHandle)
        return;
    if (m_caching) {
        // The whole buffer is written from the start each time, so a repeated flush overwrites the
        // earlier copy instead of appending to it.
        if (!PHYSFS_seek(handle(), 0))
            throwError("flush seek failed", true);
        const auto len = static_cast<PHYSFS_sint64>(m_data.size());
        if (PHYSFS_writeBytes(handle(), m_data.data(), m_data.size()) != len)
            throwError("flush write failed", true);
    }
    if (!PHYSFS_flush(handle()))
        throwError("flush failed", true);
}

int FileStream::read(void* buffer, uint32_t size, uint32_t nmemb)
{
    if (!m_caching) {
        // Widened before multiplying: 65536 blocks of 65536 bytes would come to 0 in 32 bits.
        const uint64_t total = static_cast<uint64_t>(size) * nmemb;
        const PHYSFS_sint64 got = PHYSFS_readBytes(handle(), buffer, total);
        if (got < 0)
            throwError("read failed", true);
        return static_cast<int>(got);
    }
    // Whole blocks only: as many as fit in what is left.
    const size_t left = m_range.left();
    // With 10 bytes left, 5 blocks of 4 become 2: 8 bytes are copied and 2 stay unread. The test
    // for size 0 avoids a division by zero.
    const uint32_t blocks = size == 0 ? nmemb : static_cast<uint32_t>(std::min<size_t>(nmemb, left / size));
    const size_t bytes = static_cast<size_t>(blocks) * size;
    if (bytes > 0)
        std::memcpy(buffer, m_range.m_cursor, bytes);
    m_range.m_cursor += bytes;
    return static_cast<int>(blocks);
}

void FileStream::seek(uint32_t pos)
{
    if (!m_caching) {
        if (!PHYSFS_seek(handle(), pos))
            throwError("seek failed", true);
        return;
    }
    // The position just past the last byte is allowed; the next read fails there and a write
    // appends.
    if (pos > m_data.size())
        throwError("seek failed");
    setView(pos);
}

void FileStream::skip(uint32_t len)
{
    if (!m_caching) {
        const PHYSFS_sint64 at = PHYSFS_tell(handle());
        if (at < 0 || !PHYSFS_seek(handle(), static_cast<PHYSFS_uint64>(at) + len))
            throwError("seek failed", true);
        return;
    }
    m_range.skip(len);
}

uint32_t FileStream::size()
{
    if (!m_caching)
        return static_cast<uint32_t>(PHYSFS_fileLength(handle()));
    return static_cast<uint32_t>(m_data.size());
}

uint32_t FileStream::tell()
{
    if (!m_caching)
        return static_cast<uint32_t>(PHYSFS_tell(handle()));
    return static_cast<uint32_t>(cachedPos());
}

bool FileStream::eof()
{
    if (!m_caching)
        return PHYSFS_eof(handle()) != 0;
    return m_range.eof();
}

// Hands out a copy with a cursor of its own, so reading through it does not move the stream. It
// points into m_data and at the stream, so it must not be used after the buffer is resized or
// closed, or the stream destroyed.
FileStream::Reader FileStream::reader() const
{
    if (!m_caching)
        throwError("a reader needs a cached stream");
    return m_range;
}

void FileStream::Reader::skip(uint32_t len)
{
    // Compared with what is left before the cursor moves, so a refused skip leaves the position as
    // it was.
    if (len > left())
        m_stream->throwError("seek failed");
    m_cursor += len;
}

void FileStream::Reader::getBytes(void* out, uint32_t len)
{
    if (len > left())
        m_stream->throwReadFailed();
    if (len > 0)
        std::memcpy(out, m_cursor, len);
    m_cursor += len;
}

// Reads a 16-bit length, then that many bytes. When the length is refused, the cursor already
// stands past the prefix.
std::string FileStream::Reader::getString()
{
    const uint16_t len = getU16();
    if (len == 0)
        return {};
    if (len >= MaxStringRead)
        m_stream->throwError("[FileStream::getString] - Read failed because string is too big");
    if (len > left())
        m_stream->throwError("[FileStream::getString] - Read failed");
    std::string str(reinterpret_cast<const char*>(m_cursor), len);
    m_cursor += len;
    return str;
}

std::string FileStream::getString()
{
    if (m_caching)
        return m_range.getString();
    const uint16_t len = getU16();
    if (len == 0)
        return {};
    // Keeps len within the stack buffer below.
    if (len >= MaxStringRead)
        throwError("[FileStream::getString] - Read failed because string is too big");
    char buffer[MaxStringRead];
    if (PHYSFS_readBytes(handle(), buffer, len) != len)
        throwError("read failed", true);
    return std::string(buffer, len);
}

// Consumes the start marker before the tree is built. The stream must already be owned by a
// shared_ptr, or shared_from_this() throws.
BinaryTreePtr FileStream::getBinaryTree()
{
    const uint8_t byte = getU8();
    if (byte != NodeStart)
        throw stdext::exception("failed to read node start (getBinaryTree): {}", static_cast<int>(byte));
    return std::make_shared<BinaryTree>(shared_from_this());
}

// Open nodes are not counted, so the caller must match each call with an endNode().
void FileStream::startNode(uint8_t type)
{
    addU8(NodeStart);
    addU8(type);
}

void FileStream::endNode() { addU8(NodeEnd); }

void FileStream::addU8(uint8_t v)
{
    if (m_caching) {
        // Appends whatever the position, which still moves on by one.
        const size_t pos = cachedPos();
        if (m_data.size() >= std::numeric_limits<uint32_t>::max())
            throwError("write failed: file too large");
        m_data.push_back(v);
        setView(pos + 1);
        return;
    }
    if (PHYSFS_writeBytes(handle(), &v, 1) != 1)
        throwError("write failed", true);
}

// Overwrites at the position and grows only by what is missing: 4 bytes written at position 8 of a
// 10-byte buffer replace the last 2 and extend it to 12.
template<typename T>
void FileStream::cachedWrite(T v)
{
    const size_t pos = cachedPos();
    growTo(static_cast<uint64_t>(pos) + sizeof(T));
    std::memcpy(m_data.data() + pos, &v, sizeof(T));
    setView(pos + sizeof(T));
}

void FileStream::addU16(uint16_t v)
{
    if (m_caching)
        return cachedWrite(v);
    if (!PHYSFS_writeULE16(handle(), v))
        throwError("write failed", true);
}

void FileStream::addU32(uint32_t v)
{
    if (m_caching)
        return cachedWrite(v);
    if (!PHYSFS_writeULE32(handle(), v))
        throwError("write failed", true);
}

void FileStream::addU64(uint64_t v)
{
    if (m_caching)
        return cachedWrite(v);
    if (!PHYSFS_writeULE64(handle(), v))
        throwError("write failed", true);
}

void FileStream::write(const void* data, uint32_t size)
{
    if (m_caching) {
        const size_t pos = cachedPos();
        growTo(static_cast<uint64_t>(pos) + size);
        if (size > 0)
            std::memcpy(m_data.data() + pos, data, size);
        // growTo() restored the old position; this moves it past the bytes just written.
        setView(pos + size);
        return;
    }
    if (PHYSFS_writeBytes(handle(), data, size) != static_cast<PHYSFS_sint64>(size))
        throwError("write failed", true);
}

void FileStream::addString(std::string_view v)
{
    // A cut length would misalign every later read of the file.
    if (v.size() > std::numeric_limits<uint16_t>::max())
        throwError("too long string");
    // The prefix counts bytes, with no terminator: "abc" written to a file is 03 00 61 62 63, and
    // an empty string is the prefix alone.
    addU16(static_cast<uint16_t>(v.size()));
    write(v.data(), static_cast<uint32_t>(v.size()));
}
