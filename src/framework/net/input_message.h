#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/lua/lua_object.h"
#include "framework/net/net_declarations.h"

// One incoming game message, received after a small header room so that the
// body always starts at the same place, then checked, decrypted and inflated
// in place and read field by field. Every read checks its width first.
// Positions are kept wider than 16 bits so that reading up to the last byte
// cannot wrap them. Logic thread only.
class InputMessage : public LuaObject
{
public:
    InputMessage();

    void reset();
    void setHeaderSize(uint32_t size);
    // Copies bytes at the read position and counts them into the message.
    void fillBuffer(const uint8_t* bytes, size_t size);
    // Copies bytes after the end of the message.
    void appendBuffer(const uint8_t* bytes, size_t size);

    uint8_t getU8();
    uint16_t getU16();
    uint32_t getU32();
    uint64_t getU64();
    int64_t getS64();
    double getDouble();
    std::string getString();

    uint8_t peekU8();
    uint16_t peekU16();
    uint32_t peekU32();
    uint64_t peekU64();

    void skipBytes(uint32_t bytes);
    bool decryptRsa(uint32_t size);
    [[nodiscard]] bool readChecksum();

    uint32_t getReadSize() const { return m_readPos - m_headerPos; }
    uint32_t getUnreadSize() const { return m_messageSize - getReadSize(); }
    uint32_t getMessageSize() const { return m_messageSize; }
    // Only within what the buffer holds after the header position.
    void setMessageSize(uint32_t size);
    bool eof() const { return getReadSize() >= m_messageSize; }

    void setBuffer(std::string_view bytes);
    std::string getBuffer() const;

    uint8_t getMaxHeaderSize() const { return m_maxHeaderSize; }
    uint32_t getHeaderPos() const { return m_headerPos; }
    uint32_t getReadPos() const { return m_readPos; }
    // Unchecked: the next read checks it.
    void setReadPos(uint32_t pos) { m_readPos = pos; }
    uint8_t getPaddingSize() const { return m_paddingSize; }
    void setPaddingSize(uint8_t size) { m_paddingSize = size; }

    uint8_t* getReadBuffer() { return m_buffer.data() + m_readPos; }
    const uint8_t* getHeaderBuffer() const { return m_buffer.data() + m_headerPos; }

    void checkRead(uint32_t bytes) const;

private:
    template<typename T>
    T peek();

    uint8_t m_maxHeaderSize = 8;
    uint32_t m_headerPos = 8;
    uint32_t m_readPos = 8;
    uint32_t m_messageSize = 0;
    uint8_t m_paddingSize = 0;
    std::array<uint8_t, Net::BufferMaxSize> m_buffer{};
};
