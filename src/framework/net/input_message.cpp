/*
 * Holds one message in a fixed buffer and reads it field by field from a moving position. The
 * message starts at the header position and its size is counted from there, so the unread part is
 * the size less what lies between header and read position. Filling checks the buffer's capacity,
 * reading checks the message size as well, and both throw on failure. setHeaderSize moves the
 * start and the read position together, so it belongs after reset() and before the first fill.
 */
#include "framework/net/input_message.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "framework/core/crypt.h"
#include "framework/net/net_support.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/string.h"

static_assert(std::endian::native == std::endian::little, "message fields are copied as little-endian");

namespace {
constexpr const char* OverflowText = "InputMessage max buffer size reached";
constexpr const char* EofText = "InputMessage eof reached";
}

InputMessage::InputMessage() { reset(); }

void InputMessage::reset()
{
    m_maxHeaderSize = Net::headerRoom();
    m_headerPos = m_maxHeaderSize;
    m_readPos = m_maxHeaderSize;
    m_messageSize = 0;
}

void InputMessage::setHeaderSize(uint32_t size)
{
    if (size > m_maxHeaderSize)
        throw stdext::exception(OverflowText);
    // The header is placed to end where the room ends: with room for 8, a header of 6 starts at 2
    // and the body at 8.
    m_headerPos = m_maxHeaderSize - size;
    m_readPos = m_headerPos;
}

// The read position does not move, so the bytes can be read next. A second fill without a read
// between them would overwrite the first.
void InputMessage::fillBuffer(const uint8_t* bytes, size_t size)
{
    if (static_cast<uint64_t>(m_readPos) + size > Net::BufferMaxSize)
        throw stdext::exception(OverflowText);
    if (size > 0)
        std::memcpy(m_buffer.data() + m_readPos, bytes, size);
    m_messageSize += static_cast<uint32_t>(size);
}

void InputMessage::appendBuffer(const uint8_t* bytes, size_t size)
{
    const uint64_t end = static_cast<uint64_t>(m_headerPos) + m_messageSize;
    if (end + size > Net::BufferMaxSize)
        throw stdext::exception(OverflowText);
    if (size > 0)
        std::memcpy(m_buffer.data() + end, bytes, size);
    m_messageSize += static_cast<uint32_t>(size);
}

void InputMessage::checkRead(uint32_t bytes) const
{
    // The sums are made in 64 bits so they cannot wrap. If setReadPos went before the header,
    // getReadSize() wraps to a huge number and fails the first test.
    if (static_cast<uint64_t>(getReadSize()) + bytes > m_messageSize
        || static_cast<uint64_t>(m_readPos) + bytes > Net::BufferMaxSize)
        throw stdext::exception(EofText);
}

template<typename T>
T InputMessage::peek()
{
    checkRead(sizeof(T));
    T value;
    // Copied because the position may not be aligned for T.
    std::memcpy(&value, m_buffer.data() + m_readPos, sizeof(T));
    return value;
}

uint8_t InputMessage::peekU8() { return peek<uint8_t>(); }
uint16_t InputMessage::peekU16() { return peek<uint16_t>(); }
uint32_t InputMessage::peekU32() { return peek<uint32_t>(); }
uint64_t InputMessage::peekU64() { return peek<uint64_t>(); }

uint8_t InputMessage::getU8() { const auto v = peek<uint8_t>(); m_readPos += 1; return v; }
uint16_t InputMessage::getU16() { const auto v = peek<uint16_t>(); m_readPos += 2; return v; }
uint32_t InputMessage::getU32() { const auto v = peek<uint32_t>(); m_readPos += 4; return v; }
uint64_t InputMessage::getU64() { const auto v = peek<uint64_t>(); m_readPos += 8; return v; }
int64_t InputMessage::getS64() { const auto v = peek<int64_t>(); m_readPos += 8; return v; }

double InputMessage::getDouble()
{
    // Checks all five bytes first, so a short field throws before anything is consumed.
    checkRead(5);
    const uint8_t precision = getU8();
    const uint32_t value = getU32();
    // The value is stored with an offset: 2147483772 gives 125, which with precision 2 is 1.25.
    // Smaller values wrap in the unsigned subtraction and become negative in the cast, so
    // 2147483646 gives -1.
    const int32_t centred = static_cast<int32_t>(value - 2147483647u);
    return centred / std::pow(10.0, precision);
}

std::string InputMessage::getString()
{
    // Only peeked, so a text that is cut short throws with the position still at its length.
    const uint16_t length = peekU16();
    checkRead(2u + length);
    m_readPos += 2;
    std::string text(reinterpret_cast<const char*>(m_buffer.data() + m_readPos), length);
    m_readPos += length;
    return text;
}

void InputMessage::skipBytes(uint32_t bytes)
{
    checkRead(bytes);
    m_readPos += bytes;
}

bool InputMessage::decryptRsa(uint32_t size)
{
    checkRead(size);
    if (!g_crypt.rsaDecrypt(m_buffer.data() + m_readPos, size))
        return false;
    // The block is decrypted in place and its first byte must be 0. That byte is consumed either
    // way.
    return getU8() == 0;
}

bool InputMessage::readChecksum()
{
    const uint32_t received = getU32();
    // Covers what remains after the four checksum bytes, so it must run before any later field is
    // read.
    const uint32_t computed = stdext::adler32(m_buffer.data() + m_readPos, getUnreadSize());
    return received == computed;
}

void InputMessage::setMessageSize(uint32_t size)
{
    if (static_cast<uint64_t>(m_headerPos) + size > Net::BufferMaxSize)
        throw stdext::exception(OverflowText);
    m_messageSize = size;
}

void InputMessage::setBuffer(std::string_view bytes)
{
    reset();
    // The bytes go after the header room, so that is where the room ends.
    if (static_cast<uint64_t>(m_maxHeaderSize) + bytes.size() > Net::BufferMaxSize)
        throw stdext::exception(OverflowText);
    std::memcpy(m_buffer.data() + m_readPos, bytes.data(), bytes.size());
    // Leaves the position behind the copied bytes, so eof() is true until setReadPos moves it
    // back. getBuffer() counts from the header position and still returns them.
    m_readPos += static_cast<uint32_t>(bytes.size());
    m_messageSize += static_cast<uint32_t>(bytes.size());
}

std::string InputMessage::getBuffer() const
{
    return std::string(reinterpret_cast<const char*>(m_buffer.data() + m_headerPos), m_messageSize);
}
