/*
 * Builds an outgoing message in one fixed buffer that grows both ways from the end of the header
 * room. Body fields go through appendRaw, which moves the write position up; framing fields go
 * through prependRaw, which moves the header position down, so the field written last is sent
 * first. Both add to the message size, and both throw before writing when room runs out. The body
 * must be complete before framing starts.
 */
#include "framework/net/output_message.h"

#include <bit>
#include <cstring>

#include "framework/core/crypt.h"
#include "framework/net/net_support.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/string.h"

static_assert(std::endian::native == std::endian::little, "message fields are copied as little-endian");

namespace {
constexpr const char* OutputOverflowText = "OutputMessage max buffer size reached";
}

OutputMessage::OutputMessage() { reset(); }

void OutputMessage::reset()
{
    // Read again on each reset, so a reused message follows a changed client version; old buffer
    // bytes stay.
    m_maxHeaderSize = Net::headerRoom();
    m_headerPos = m_maxHeaderSize;
    m_writePos = m_maxHeaderSize;
    m_messageSize = 0;
}

void OutputMessage::checkWrite(uint32_t bytes) const
{
    // The sum is 64-bit, so a huge count cannot wrap past the test.
    if (static_cast<uint64_t>(m_writePos) + bytes > Net::BufferMaxSize)
        throw stdext::exception(OutputOverflowText);
}

void OutputMessage::checkHeaderWrite(uint32_t bytes) const
{
    if (m_headerPos < bytes)
        throw stdext::exception(OutputOverflowText);
}

void OutputMessage::appendRaw(const void* data, uint32_t bytes)
{
    checkWrite(bytes);
    // An empty view may hold a null pointer, which memcpy must not get.
    if (bytes > 0)
        std::memcpy(m_buffer.data() + m_writePos, data, bytes);
    m_writePos += bytes;
    m_messageSize += bytes;
}

void OutputMessage::prependRaw(const void* data, uint32_t bytes)
{
    checkHeaderWrite(bytes);
    m_headerPos -= bytes;
    std::memcpy(m_buffer.data() + m_headerPos, data, bytes);
    m_messageSize += bytes;
}

void OutputMessage::addU8(uint8_t value) { appendRaw(&value, 1); }
void OutputMessage::addU16(uint16_t value) { appendRaw(&value, 2); }
void OutputMessage::addU32(uint32_t value) { appendRaw(&value, 4); }
void OutputMessage::addU64(uint64_t value) { appendRaw(&value, 8); }

void OutputMessage::addString(std::string_view value)
{
    if (value.size() > Net::BufferMaxSize)
        throw stdext::exception("string length > {}", Net::BufferMaxSize);
    // Checks prefix and text together, so a refused string leaves no stray length behind. It also
    // limits the text to 65534 bytes, which the 16-bit prefix can hold.
    checkWrite(2 + static_cast<uint32_t>(value.size()));
    addU16(static_cast<uint16_t>(value.size()));
    appendRaw(value.data(), static_cast<uint32_t>(value.size()));
}

void OutputMessage::addBytes(std::string_view bytes)
{
    if (bytes.size() > Net::BufferMaxSize)
        throw stdext::exception(OutputOverflowText);
    appendRaw(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void OutputMessage::addPaddingBytes(int count, uint8_t value)
{
    if (count <= 0)
        return;
    checkWrite(static_cast<uint32_t>(count));
    std::memset(m_buffer.data() + m_writePos, value, static_cast<size_t>(count));
    m_writePos += static_cast<uint32_t>(count);
    m_messageSize += static_cast<uint32_t>(count);
}

void OutputMessage::encryptRsa()
{
    const int size = g_crypt.rsaGetSize();
    // The block is the last bytes before the write position. setWritePos moves that position
    // without changing the message size, so both are tested: with 128 bytes, either one below 128
    // throws.
    if (size > 0 && (m_messageSize < static_cast<uint32_t>(size) || m_writePos < static_cast<uint32_t>(size)))
        throw stdext::exception("insufficient bytes in buffer to encrypt");
    // A key of no size (none set) cannot encrypt anything.
    if (size <= 0 || !g_crypt.rsaEncrypt(m_buffer.data() + m_writePos - size, static_cast<uint32_t>(size)))
        throw stdext::exception("rsa encryption failed");
}

void OutputMessage::setBuffer(std::string_view bytes)
{
    reset();
    if (static_cast<uint64_t>(m_maxHeaderSize) + bytes.size() > Net::BufferMaxSize)
        throw stdext::exception(OutputOverflowText);
    appendRaw(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::string OutputMessage::getBuffer() const
{
    return std::string(reinterpret_cast<const char*>(m_buffer.data() + m_headerPos), m_messageSize);
}

void OutputMessage::setMessageSize(uint32_t size)
{
    // getBuffer and the framing read messageSize bytes from headerPos.
    if (static_cast<uint64_t>(m_headerPos) + size > Net::BufferMaxSize)
        throw stdext::exception(OutputOverflowText);
    m_messageSize = size;
}

void OutputMessage::setWritePos(uint32_t pos)
{
    if (pos > Net::BufferMaxSize)
        throw stdext::exception(OutputOverflowText);
    m_writePos = pos;
}

void OutputMessage::writeChecksum()
{
    // Covers what is in the message now; fields prepended later are not summed.
    const uint32_t checksum = stdext::adler32(m_buffer.data() + m_headerPos, m_messageSize);
    prependRaw(&checksum, 4);
}

void OutputMessage::writeSequence(uint32_t sequence) { prependRaw(&sequence, 4); }

void OutputMessage::writeMessageSize()
{
    const uint16_t size = static_cast<uint16_t>(m_messageSize);
    prependRaw(&size, 2);
}

void OutputMessage::writeBlockCount()
{
    // Leaves 4 bytes out of the count: a size of 20 gives (20 - 4) / 8 = 2 blocks.
    const uint16_t blocks = static_cast<uint16_t>(m_messageSize < 4 ? 0 : (m_messageSize - 4) / 8);
    prependRaw(&blocks, 2);
}

void OutputMessage::writePaddingAmount()
{
    // Makes body, padding and this count byte a multiple of 8: for 10 bytes, 7 - 2 = 5, and 10 + 5
    // + 1 = 16.
    const uint8_t padding = static_cast<uint8_t>(7 - (m_messageSize % 8));
    // Tested first, so that a full header throws before any padding is appended.
    checkHeaderWrite(1);
    addPaddingBytes(padding, 0);
    prependRaw(&padding, 1);
}

void OutputMessage::addHeaderU8(uint8_t value) { prependRaw(&value, 1); }
void OutputMessage::addHeaderU16(uint16_t value) { prependRaw(&value, 2); }
