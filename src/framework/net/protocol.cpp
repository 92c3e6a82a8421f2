/*
 * Turns a byte transport into whole game messages and back. Incoming data has three entrances:
 * recv reads a two-byte size field and then a body from a connection, a proxy session posts whole
 * packets, and a player posts packets that carry no framing. The first two meet in
 * internalRecvData, after which the message is checked, decrypted, inflated and handed to onRecv;
 * playback goes to onRecv directly. Outgoing messages pass through send and frameMessage. One
 * input message and one zlib stream serve every packet, so a handler must be done with a message
 * before the next recv resets it.
 */
#include "framework/net/protocol.h"

#include <array>
#include <cstring>
#include <string>

#include <asio/post.hpp>
#include <openssl/rand.h>
#include <zlib.h>

#include "framework/core/logger.h"
#include "framework/lua/lua_callouts.h"
#include "framework/net/connection.h"
#include "framework/net/input_message.h"
#include "framework/net/io_context.h"
#include "framework/net/net_hooks.h"
#include "framework/net/net_support.h"
#include "framework/net/output_message.h"
#include "framework/net/xtea.h"
#include "framework/stdext/exception.h"

namespace Net {

namespace {

// Supplies the text that onError passes to Lua next to the numeric code. A value outside the enum
// falls through the switch to the generic text.
class FramingCategory : public std::error_category
{
public:
    const char* name() const noexcept override { return "framing"; }
    std::string message(int value) const override
    {
        switch (static_cast<FramingError>(value)) {
            case FramingError::InvalidPacketSize: return "invalid packet size";
            case FramingError::InvalidChecksum: return "got a network message with invalid checksum";
            case FramingError::DecryptFailed: return "failed to decrypt message";
            case FramingError::DecompressFailed: return "failed to decompress message";
            case FramingError::MalformedMessage: return "malformed network message";
        }
        return "unknown framing error";
    }
};

} // namespace

// Error codes compare equal only when their categories are the same object, so every caller must
// get this one static instance.
const std::error_category& framingCategory()
{
    static const FramingCategory category;
    return category;
}

// Found by argument-dependent lookup once is_error_code_enum is specialised; it is what lets a
// FramingError be returned or assigned where a std::error_code is expected.
std::error_code make_error_code(FramingError error) { return { static_cast<int>(error), framingCategory() }; }

} // namespace Net

namespace {

using Net::FramingError;

// Top bit of the sequence word of a received packet: 0x80000005 announces a compressed body,
// 0x00000005 a plain one.
constexpr uint32_t CompressedFlag = 0x80000000u;
// The empty stored block that ends a deflate sync flush. inflateBody puts it back when a packet
// arrives without it.
constexpr uint8_t SyncFlushTail[4] = { 0x00, 0x00, 0xFF, 0xFF };

// Every inflation of every protocol writes here first. Logic thread only.
uint8_t g_inflateArea[Net::BufferMaxSize];

// zlib leaves msg null when it has no detail to give, so the generic text for the result code
// stands in.
const char* zlibText(const z_stream& stream, int result) { return stream.msg ? stream.msg : zError(result); }

} // namespace

Protocol::Protocol() : m_inputMessage(std::make_shared<InputMessage>()), m_inflateStream(std::make_unique<z_stream>())
{
    // inflateInit2 reads the allocator fields before it does anything else; null ones select
    // zlib's own allocators.
    std::memset(m_inflateStream.get(), 0, sizeof(z_stream));
    // Raw deflate: no zlib header or trailer.
    inflateInit2(m_inflateStream.get(), -15);
}

Protocol::~Protocol()
{
    m_disconnected = true;
    // An exception leaving a destructor would terminate the process, so a failing close is only
    // logged.
    try {
        closeTransport();
    } catch (const std::exception& e) {
        g_logger.error("Failed to close connection: {}", e.what());
    }
    // Frees zlib's internal state, which the unique_ptr does not know about; it must run while the
    // z_stream itself still exists.
    inflateEnd(m_inflateStream.get());
}

void Protocol::connect(std::string_view host, uint16_t port)
{
    m_disconnected = false;

    // These hosts select a proxy session, which is given the port but not the host. A plain
    // loopback address counts only while the proxy is active; otherwise it is an ordinary direct
    // connection.
    if (host == "proxy" || host == "0.0.0.0" || (host == "127.0.0.1" && g_netHooks.proxyActive())) {
        // The session's callbacks run on the proxy thread and only post.
        auto self = this->self();
        // Both callbacks hold the protocol strongly. They test the flag before posting to spare
        // the event loop, and the posted handlers test it again, because a disconnect may happen
        // between the post and its run.
        m_proxySession = g_netHooks.addProxySession(port,
            [self](const PacketBytesPtr& packet) {
                if (!self->m_disconnected)
                    asio::post(g_ioContext, [self, packet] { self->onProxyPacket(packet); });
            },
            [self](const std::error_code& error) {
                if (!self->m_disconnected)
                    asio::post(g_ioContext, [self, error] { self->onRemoteError(error); });
            });
        // A session has no connecting phase here, so onConnect runs before connect returns.
        onConnect();
        return;
    }

    if (m_connection)
        m_connection->close();
    m_connection = std::make_shared<Connection>();
    // The protocol owns the connection, so a strong pointer in the connection's callbacks would
    // form a cycle and neither would be freed.
    const std::weak_ptr<Protocol> weakSelf = self();
    m_connection->setErrorCallback([weakSelf](const std::error_code& error) {
        if (auto self = weakSelf.lock()) {
            // Must come before onError, which drops the connection that holds the count of
            // received bytes.
            self->reportCutPacket(error);
            self->onError(error);
        }
    });
    m_connection->connect(host, port, [weakSelf] {
        // A disconnect issued while the connection was still being made suppresses onConnect.
        if (auto self = weakSelf.lock(); self && !self->m_disconnected)
            self->onConnect();
    });
}

void Protocol::reportCutPacket(const std::error_code& error)
{
    // A size field with no byte of it read is the quiet gap between packets.
    const size_t received = m_connection ? m_connection->bytesReadSoFar() : 0;
    // Zero awaited bytes means no packet is in progress. Once the size field has arrived even an
    // empty body read counts as cut: with 28 bytes awaited and none received, the log says 0 of
    // 28.
    if (m_awaitedBytes == 0 || (!m_readingBody && received == 0))
        return;
    g_logger.warning("The game connection ended in the middle of a message ({} of {} bytes received): {}", received, m_awaitedBytes, error.message());
    m_awaitedBytes = 0;
}

void Protocol::disconnect()
{
    m_disconnected = true;
    closeTransport();
}

void Protocol::closeTransport()
{
    // The player's callbacks hold this protocol: letting go of the player
    // breaks the cycle so an ended playback frees both.
    m_player = nullptr;
    if (m_proxySession) {
        g_netHooks.removeProxySession(m_proxySession);
        m_proxySession = 0;
    } else if (m_connection) {
        // The member is emptied before close runs, so anything that close calls back finds no
        // connection to close a second time, while the local pointer keeps the object alive until
        // it returns.
        auto connection = std::move(m_connection);
        m_connection = nullptr;
        connection->close();
    }
}

bool Protocol::isConnected()
{
    // There is no socket state to ask for a session, so the flag alone decides.
    if (m_proxySession)
        return !m_disconnected;
    return m_connection && m_connection->isConnected();
}

bool Protocol::isConnecting()
{
    if (m_proxySession)
        return false;
    return m_connection && m_connection->isConnecting();
}

int64_t Protocol::getElapsedTicks()
{
    // Proxy sessions and playback have no connection and therefore also answer -1.
    if (!m_connection || !m_connection->isConnected())
        return -1;
    return m_connection->getElapsedTicks();
}

void Protocol::generateXteaKey()
{
    // The key seals the whole session: it comes from the cryptographic
    // generator, and a failure sends nothing rather than a guessable key.
    std::array<uint32_t, 4> key{};
    // Filled in a local first: when the generator fails, the exception leaves the previous key in
    // place.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(sizeof(key))) != 1)
        throw stdext::exception("unable to generate the session key");
    m_xteaKey = key;
}

void Protocol::playRecord(const std::shared_ptr<PacketPlayer>& player)
{
    m_disconnected = false;
    // Set before onConnect, so that whatever onConnect sends goes to the player and not to a
    // transport.
    m_player = player;
    auto self = this->self();
    g_netHooks.startPlayer(*player,
        [self](const std::shared_ptr<std::vector<uint8_t>>& packet) {
            // Posted without testing the flag; onPlayerPacket makes that test on the event loop.
            asio::post(g_ioContext, [self, packet] { self->onPlayerPacket(packet); });
        },
        [self](const std::error_code& error) {
            if (!self->m_disconnected)
                asio::post(g_ioContext, [self, error] { self->onRemoteError(error); });
        });
    onConnect();
}

void Protocol::onRemoteError(const std::error_code& error)
{
    // Several errors may already be queued when the first one runs. The flag lets only that one
    // through, so onError is not repeated for the same ending.
    if (m_disconnected)
        return;
    m_disconnected = true;
    onError(error);
}

void Protocol::onPlayerPacket(const std::shared_ptr<std::vector<uint8_t>>& packet)
{
    if (m_disconnected)
        return;
    try {
        m_inputMessage->reset();
        // A played packet has no size field, checksum or encryption, so no header room is set
        // aside and unframeMessage is skipped. It also bypasses deliver, so playback is not
        // recorded again.
        m_inputMessage->setHeaderSize(0);
        m_inputMessage->fillBuffer(packet->data(), packet->size());
    } catch (const std::exception& e) {
        g_logger.error("failed to play back a packet: {}", e.what());
        // A packet that does not fit is dropped and playback goes on, unlike a bad network packet,
        // which ends the connection.
        return;
    }
    onRecv(m_inputMessage);
}

void Protocol::onProxyPacket(const std::shared_ptr<std::vector<uint8_t>>& packet)
{
    if (m_disconnected)
        return;
    // The size field frames at most 65,535 bytes: a longer packet cannot be
    // passed on whole.
    if (packet->size() < 2 || packet->size() - 2 > 0xFFFF) {
        g_logger.error("invalid packet size = {}", packet->size());
        failReception(FramingError::InvalidPacketSize);
        return;
    }
    try {
        m_inputMessage->reset();
        m_inputMessage->setHeaderSize(headerSize());
        m_inputMessage->fillBuffer(packet->data(), 2);
        // Steps over the size field; the body length comes from the packet's own size, not from
        // the announced value.
        m_inputMessage->getU16();
    } catch (const std::exception& e) {
        g_logger.error("malformed network message: {}", e.what());
        failReception(FramingError::MalformedMessage);
        return;
    }
    internalRecvData(packet->data() + 2, static_cast<uint16_t>(packet->size() - 2));
}

// From the block framing version on, this is two size bytes, an optional four-byte word and one
// padding count: 3 or 7. Before it, the encrypted inner length adds two instead, so checksum and
// XTEA together give 2 + 4 + 2 = 8.
uint32_t Protocol::headerSize() const
{
    // The four-byte word is there whenever either switch puts it there.
    const bool word = m_checksumEnabled || m_sequencedPackets;
    if (Net::clientVersion() >= Net::BlockFramingVersion)
        return word ? 7 : 3;
    return 2 + (word ? 4 : 0) + (m_xteaEnabled ? 2 : 0);
}

uint32_t Protocol::bodyLengthFromSize(uint16_t size) const
{
    // The block form counts eight-byte blocks and leaves out the four-byte word: a field of 3
    // means 3 * 8 + 4 = 28 bytes. The 32-bit result can exceed 65,535, which internalRecvHeader
    // rejects.
    return Net::clientVersion() >= Net::BlockFramingVersion ? static_cast<uint32_t>(size) * 8 + 4 : size;
}

void Protocol::send(const OutputMessagePtr& message, bool raw)
{
    // A script can pass nil or an object of another class.
    if (!message)
        throw stdext::exception("Protocol::send: there is no message to send");
    // Playback takes the message as it is: it is neither framed nor reset here.
    if (m_player) {
        g_netHooks.playerSend(*m_player, message);
        return;
    }
    // Must precede framing, which encrypts the body in place; the recorder receives the plain
    // message.
    if (m_recorder)
        g_netHooks.recordOutput(*m_recorder, message);

    if (!raw)
        frameMessage(*message);

    onBeforeSend();

    if (m_proxySession) {
        const uint8_t* bytes = message->getHeaderBuffer();
        // The packet needs its own copy of the bytes, because the message is reset a few lines
        // below.
        auto packet = std::make_shared<std::vector<uint8_t>>(bytes, bytes + message->getMessageSize());
        g_netHooks.sendProxyPacket(m_proxySession, packet);
    } else if (m_connection) {
        m_connection->write(message->getHeaderBuffer(), message->getMessageSize());
    }
    // Sending uses the message up: a caller that wants to send the same body again has to build it
    // again.
    message->reset();
}

// Wraps the body from the inside out, each header going in front of the last. The checksum is
// therefore taken over the encrypted bytes, and the size, written last, covers everything before
// it. unframeMessage undoes the layers in the opposite order, so the two must change together.
void Protocol::frameMessage(OutputMessage& message)
{
    const bool blocks = Net::clientVersion() >= Net::BlockFramingVersion;
    if (blocks)
        message.writePaddingAmount();
    if (m_xteaEnabled)
        xteaEncrypt(message);
    // The sequence word and the checksum share the same four-byte place; when both switches are
    // on, the sequence wins. Each framed message takes one number, starting at 0, while raw
    // messages take none.
    if (m_sequencedPackets) {
        message.writeSequence(m_sequenceNumber);
        ++m_sequenceNumber;
    } else if (m_checksumEnabled) {
        message.writeChecksum();
    }
    if (blocks)
        message.writeBlockCount();
    else
        message.writeMessageSize();
}

void Protocol::xteaEncrypt(OutputMessage& message)
{
    const bool innerLength = Net::clientVersion() < Net::BlockFramingVersion;
    const uint32_t size = message.getMessageSize() + (innerLength ? 2 : 0);
    // Fills up to the next multiple of eight, and adds nothing when already there. A 13-byte body
    // with its inner length makes 15, so padding is 1; a size of 16 gives 0.
    const uint32_t padding = (8 - size % 8) % 8;
    // Refuse before anything changes.
    if (message.getWritePos() + padding > Net::BufferMaxSize || (innerLength && message.getHeaderPos() < 2))
        throw stdext::exception("OutputMessage max buffer size reached");
    // Written before the padding is added, so the inner length states the real body size and the
    // receiver can cut the padding off.
    if (innerLength)
        message.writeMessageSize();
    message.addPaddingBytes(static_cast<int>(padding), 0);
    Xtea::encrypt(message.getHeaderBuffer(), message.getMessageSize(), m_xteaKey);
}

bool Protocol::xteaDecrypt(InputMessage& message)
{
    const uint32_t unread = message.getUnreadSize();
    // XTEA works on eight-byte blocks, so any other length cannot have come from the sender's
    // encryption.
    if (unread % 8 != 0 || unread == 0) {
        g_logger.traceError("invalid encrypted network message");
        return false;
    }
    Xtea::decrypt(message.getReadBuffer(), unread, m_xteaKey);

    if (Net::clientVersion() >= Net::BlockFramingVersion) {
        const uint8_t padding = message.getU8();
        message.setPaddingSize(padding);
        // One byte of the unread part was the count itself. With 16 bytes, a padding of 15 leaves
        // an empty body and 16 is refused.
        if (padding > unread - 1) {
            g_logger.traceError("invalid decrypted network message");
            return false;
        }
        // The body runs from the byte after the count to the padding.
        message.setMessageSize(message.getReadPos() - message.getHeaderPos() + unread - 1 - padding);
        return true;
    }

    // Here the length sits inside the encrypted part. For 16 decrypted bytes and a length of 13,
    // the check compares 16 with 15, and the new message size drops the one padding byte.
    const uint16_t length = message.getU16();
    // Wide comparison: a length near 65,535 must not wrap past the check.
    if (static_cast<uint32_t>(unread) < static_cast<uint32_t>(length) + 2) {
        g_logger.traceError("invalid decrypted network message");
        return false;
    }
    message.setMessageSize(message.getMessageSize() - unread + length + 2);
    return true;
}

// Learns from the first compressed packet how the server compresses. State 0 is undecided, 1 means
// each packet is a complete stream, and 2 means one stream runs through all packets. In state 2
// the zlib window must survive between calls, so compressed packets have to be inflated in order
// and none may be skipped.
bool Protocol::inflateBody(InputMessage& message)
{
    z_stream& stream = *m_inflateStream;
    // The body replaces itself at the read position, so that is the room.
    const uint32_t room = Net::BufferMaxSize - message.getReadPos();

    auto replaceBody = [&](uint32_t produced) {
        // Cuts the message back to the read position, so that the fill lays the inflated bytes
        // over the compressed ones.
        message.setMessageSize(message.getReadPos() - message.getHeaderPos());
        message.fillBuffer(g_inflateArea, produced);
    };

    if (m_inflateState != 2) {
        stream.next_in = message.getReadBuffer();
        stream.avail_in = message.getUnreadSize();
        stream.next_out = g_inflateArea;
        stream.avail_out = room;
        // Z_FINISH reports Z_STREAM_END only if the packet holds a whole stream and its output
        // fits the room.
        const int result = inflate(&stream, Z_FINISH);
        const uint32_t produced = room - stream.avail_out;
        if (result == Z_STREAM_END && produced > 0) {
            m_inflateState = 1;
            inflateReset(&stream);
            replaceBody(produced);
            return true;
        }
        // Once packets are known to be whole streams, a failure is a bad packet and not a reason
        // to try the other mode.
        if (m_inflateState == 1) {
            g_logger.error("failed to decompress message - {}", zlibText(stream, result));
            inflateReset(&stream);
            return false;
        }
        // Not a whole stream: the server sends one stream flushed per packet.
        inflateReset(&stream);
        m_inflateState = 2;
    }

    const uint32_t unread = message.getUnreadSize();
    // The length test guards the subtraction, which would wrap for fewer than four bytes.
    if (unread < 4 || std::memcmp(message.getReadBuffer() + unread - 4, SyncFlushTail, 4) != 0)
        message.appendBuffer(SyncFlushTail, 4);

    stream.next_in = message.getReadBuffer();
    stream.avail_in = message.getUnreadSize();
    stream.next_out = g_inflateArea;
    stream.avail_out = room;
    stream.total_out = 0;
    const int result = inflate(&stream, Z_SYNC_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) {
        g_logger.error("failed to decompress message - {}", zlibText(stream, result));
        return false;
    }
    const uint32_t produced = room - stream.avail_out;
    if (produced == 0) {
        g_logger.error("invalid size of decompressed message - %i");
        return false;
    }
    // A filled room may hide more output: the body would be cut short.
    if (stream.avail_out == 0 || stream.avail_in != 0) {
        g_logger.error("failed to decompress message - {}", "inflated message does not fit");
        return false;
    }
    // The server ended its stream, so the next packet begins a new one with an empty window.
    if (result == Z_STREAM_END)
        inflateReset(&stream);
    replaceBody(produced);
    return true;
}

void Protocol::recv()
{
    if (m_proxySession)
        return;
    // The packet being read lives in the input message: starting over would
    // misframe it.
    if (m_connection && m_connection->isReading()) {
        g_logger.traceError("a packet is already being received; the new request is ignored");
        return;
    }
    m_inputMessage->reset();
    // Worked out anew for each packet, so encryption or checksum switched on while handling one
    // message applies from the next recv.
    m_inputMessage->setHeaderSize(headerSize());
    if (!m_connection)
        return;
    m_awaitedBytes = 2;
    m_readingBody = false;
    // The handler's shared pointer keeps the protocol alive while the read is pending.
    m_connection->read(2, [self = self()](uint8_t* buffer, uint16_t size) { self->internalRecvHeader(buffer, size); });
}

void Protocol::internalRecvHeader(uint8_t* buffer, uint16_t size)
{
    uint32_t length = 0;
    try {
        m_inputMessage->fillBuffer(buffer, size);
        length = bodyLengthFromSize(m_inputMessage->getU16());
    } catch (const std::exception& e) {
        g_logger.error("malformed network message: {}", e.what());
        failReception(FramingError::MalformedMessage);
        return;
    }
    // The read below takes a 16-bit count, so a larger length would be truncated and the stream
    // would lose its packet boundaries.
    if (length == 0 || length > 65535) {
        g_logger.error("invalid packet size = {}", length);
        failReception(FramingError::InvalidPacketSize);
        return;
    }
    if (m_connection) {
        m_awaitedBytes = length;
        m_readingBody = true;
        m_connection->read(static_cast<uint16_t>(length), [self = self()](uint8_t* data, uint16_t count) { self->internalRecvData(data, count); });
    }
}

void Protocol::internalRecvData(uint8_t* buffer, uint16_t size)
{
    // The packet is complete, so a later failure must not be logged as a cut message.
    m_awaitedBytes = 0;
    const bool connected = m_proxySession ? !m_disconnected : (m_connection && m_connection->isConnected());
    if (!connected) {
        g_logger.traceError("received data while disconnected");
        return;
    }
    receiveData(buffer, size);
}

void Protocol::receiveData(uint8_t* buffer, uint16_t size)
{
    std::error_code error;
    // Only filling and unframing are guarded. Failure handling and delivery run outside the block,
    // so an exception from a handler is not mistaken for a malformed packet.
    try {
        m_inputMessage->fillBuffer(buffer, size);
        error = unframeMessage();
    } catch (const std::exception& e) {
        // A packet too short for its fields, or a body that does not fit.
        g_logger.error("malformed network message: {}", e.what());
        error = FramingError::MalformedMessage;
    }
    if (error) {
        failReception(error);
        return;
    }
    deliver();
}

std::error_code Protocol::unframeMessage()
{
    InputMessage& message = *m_inputMessage;

    if (m_sequencedPackets) {
        const uint32_t sequence = message.getU32();
        // Decryption comes first because the compressed bytes lie inside the encrypted part; the
        // sequence word itself is outside it.
        if (const std::error_code error = decryptBody(message))
            return error;
        if ((sequence & CompressedFlag) && !inflateBody(message))
            return FramingError::DecompressFailed;
        return {};
    }

    if (m_checksumEnabled && !message.readChecksum()) {
        std::string header;
        const uint8_t* bytes = message.getHeaderBuffer();
        for (uint32_t i = message.getHeaderPos(); i < message.getMaxHeaderSize(); ++i)
            header += fmt::format("{:02X} ", bytes[i - message.getHeaderPos()]);
        g_logger.error("got a network message with invalid checksum, header: {}, size: {}", header, message.getMessageSize());
        return FramingError::InvalidChecksum;
    }
    return decryptBody(message);
}

// Without XTEA nothing reads the padding count from 1405 on: it stays in
// front of the body for the consumer (the game protocol drops it from the
// first message, the only one that comes before encryption).
std::error_code Protocol::decryptBody(InputMessage& message)
{
    if (m_xteaEnabled && !xteaDecrypt(message)) {
        g_logger.traceError("failed to decrypt message");
        return FramingError::DecryptFailed;
    }
    return {};
}

void Protocol::deliver()
{
    // Recorded after unframing, which is why playback needs no header, and before the handler
    // starts to move the read position.
    if (m_recorder)
        g_netHooks.recordInput(*m_recorder, m_inputMessage);
    onRecv(m_inputMessage);
}

void Protocol::failReception(const std::error_code& error) { onError(error); }

void Protocol::onConnect()
{
    if (Net::clientVersion() >= Net::WorldNameGreetingVersion) {
        auto message = std::make_shared<OutputMessage>();
        message->addBytes(g_netHooks.worldName());
        message->addU8(0x0A);
        // Sent raw, the world name and its line end go out without size or encryption and take no
        // sequence number. Sequencing is switched on only afterwards, so it applies to the
        // messages that follow.
        send(message, true);
        m_sequencedPackets = true;
    }
    callLuaOnConnect();
}

void Protocol::onRecv(const InputMessagePtr& inputMessage) { callLuaOnRecv(inputMessage); }

void Protocol::onError(const std::error_code& error)
{
    // The script is told first, while the connection is still attached to the protocol; closing
    // follows.
    callLuaOnError(error);
    m_disconnected = true;
    closeTransport();
}

void Protocol::callLuaOnConnect() { callLuaField("onConnect"); }
void Protocol::callLuaOnRecv(const InputMessagePtr& inputMessage) { callLuaField("onRecv", inputMessage); }
void Protocol::callLuaOnError(const std::error_code& error) { callLuaField("onError", error.message(), static_cast<int32_t>(error.value())); }
