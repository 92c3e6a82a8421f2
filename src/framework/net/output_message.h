#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/lua/lua_object.h"
#include "framework/net/net_declarations.h"

// An outgoing game message: the body is appended after a small header room,
// and the framing puts its fields in front of the body without moving it.
// Positions are kept wider than 16 bits so that a buffer filled to its last
// byte cannot wrap them. Logic thread only.
class OutputMessage : public LuaObject
{
public:
    OutputMessage();

    void reset();

    void addU8(uint8_t value);
    void addU16(uint16_t value);
    void addU32(uint32_t value);
    void addU64(uint64_t value);
    void addString(std::string_view value);
    void addBytes(std::string_view bytes);
    void addPaddingBytes(int count, uint8_t value);

    void encryptRsa();

    void setBuffer(std::string_view bytes);
    std::string getBuffer() const;

    uint32_t getMessageSize() const { return m_messageSize; }
    void setMessageSize(uint32_t size);
    uint32_t getWritePos() const { return m_writePos; }
    void setWritePos(uint32_t pos);
    uint32_t getHeaderPos() const { return m_headerPos; }
    uint8_t getMaxHeaderSize() const { return m_maxHeaderSize; }

    // Header fields, put in front of the body by the framing.
    void writeChecksum();
    void writeSequence(uint32_t sequence);
    void writeMessageSize();
    void writeBlockCount();
    void writePaddingAmount();
    void addHeaderU8(uint8_t value);
    void addHeaderU16(uint16_t value);

    // The bytes as they will be sent: messageSize bytes from headerPos.
    uint8_t* getHeaderBuffer() { return m_buffer.data() + m_headerPos; }
    const uint8_t* getHeaderBuffer() const { return m_buffer.data() + m_headerPos; }

private:
    void checkWrite(uint32_t bytes) const;
    void checkHeaderWrite(uint32_t bytes) const;
    void appendRaw(const void* data, uint32_t bytes);
    void prependRaw(const void* data, uint32_t bytes);

    uint8_t m_maxHeaderSize = 8;
    uint32_t m_headerPos = 8;
    uint32_t m_writePos = 8;
    uint32_t m_messageSize = 0;
    std::array<uint8_t, Net::BufferMaxSize> m_buffer;
};
