#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "framework/lua/lua_object.h"
#include "framework/net/net_declarations.h"

class PacketPlayer;
class PacketRecorder;
struct z_stream_s;

// Errors the framing reports through onError, with the text it logged.
namespace Net {
enum class FramingError
{
    InvalidPacketSize = 1,
    InvalidChecksum,
    DecryptFailed,
    DecompressFailed,
    MalformedMessage,
};
const std::error_category& framingCategory();
std::error_code make_error_code(FramingError error);
} // namespace Net

template<>
struct std::is_error_code_enum<Net::FramingError> : std::true_type {};

// One game connection as scripts and the game protocol see it: opened
// directly, through a proxy session or as the playback of a recording. It
// frames and unframes packets (size, checksum or sequence word, XTEA,
// inflation) and turns connected, received and failed into virtual calls
// whose base forms fire the object's Lua fields. Logic thread only; other
// threads only post onto the event loop.
class Protocol : public LuaObject
{
public:
    Protocol();
    ~Protocol() override;

    void connect(std::string_view host, uint16_t port);
    // Virtual: the game protocol also ends the game it carries.
    virtual void disconnect();

    bool isConnected();
    bool isConnecting();
    int64_t getElapsedTicks();

    const ConnectionPtr& getConnection() const { return m_connection; }
    void setConnection(const ConnectionPtr& connection) { m_connection = connection; }

    virtual void send(const OutputMessagePtr& message, bool raw = false);
    virtual void recv();

    void setXteaKey(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { m_xteaKey = { a, b, c, d }; }
    std::vector<uint32_t> getXteaKey() const { return { m_xteaKey.begin(), m_xteaKey.end() }; }
    void generateXteaKey();
    void enableXteaEncryption() { m_xteaEnabled = true; }
    void enabledSequencedPackets() { m_sequencedPackets = true; }
    void enableChecksum() { m_checksumEnabled = true; }

    bool isXteaEncryptionEnabled() const { return m_xteaEnabled; }
    bool isSequencedPackets() const { return m_sequencedPackets; }
    bool isChecksumEnabled() const { return m_checksumEnabled; }
    uint32_t getSequenceNumber() const { return m_sequenceNumber; }
    uint8_t getInflateState() const { return m_inflateState; }
    const InputMessagePtr& getInputMessage() const { return m_inputMessage; }

    void playRecord(const std::shared_ptr<PacketPlayer>& player);
    void setRecorder(const std::shared_ptr<PacketRecorder>& recorder) { m_recorder = recorder; }

    // The framing steps without a socket: puts padding, encryption, checksum
    // or sequence and size in front of the body.
    void frameMessage(OutputMessage& message);
    // Header bytes of a received packet in the current framing, size field
    // included: they end exactly at the message's header room.
    uint32_t headerSize() const;
    // Body length that a received size field announces.
    uint32_t bodyLengthFromSize(uint16_t size) const;
    // Checks, decrypts and inflates the input message in place, leaving its
    // read position at the first body byte. On failure, logs the line and
    // returns the error to report.
    std::error_code unframeMessage();
    std::error_code decryptBody(InputMessage& message);

protected:
    virtual void onConnect();
    virtual void onRecv(const InputMessagePtr& inputMessage);
    virtual void onError(const std::error_code& error);
    virtual void onBeforeSend() {}

    void internalRecvHeader(uint8_t* buffer, uint16_t size);
    void internalRecvData(uint8_t* buffer, uint16_t size);
    // What internalRecvData does once the transport is known to be up: the
    // seam through which the fuzz target feeds bytes without a socket.
    void receiveData(uint8_t* buffer, uint16_t size);
    // A whole packet, size field included, that a proxy session delivered.
    void onProxyPacket(const std::shared_ptr<std::vector<uint8_t>>& packet);

private:
    void xteaEncrypt(OutputMessage& message);
    bool xteaDecrypt(InputMessage& message);
    [[nodiscard]] bool inflateBody(InputMessage& message);
    void deliver();
    // Drops the packet and ends the connection, so a bad packet shows as a
    // lost connection rather than a silent stop of reception.
    void failReception(const std::error_code& error);
    void onPlayerPacket(const std::shared_ptr<std::vector<uint8_t>>& packet);
    void onRemoteError(const std::error_code& error);
    void closeTransport();
    // Logs a packet that the connection's failure left half received.
    void reportCutPacket(const std::error_code& error);
    ProtocolPtr self() { return std::static_pointer_cast<Protocol>(shared_from_this()); }

    // Where the Lua call-outs fire the object's fields of the same names.
    void callLuaOnConnect();
    void callLuaOnRecv(const InputMessagePtr& inputMessage);
    void callLuaOnError(const std::error_code& error);

    // Read by the proxy and playback callbacks on their own threads.
    std::atomic<bool> m_disconnected{ false };
    uint32_t m_proxySession = 0;
    std::array<uint32_t, 4> m_xteaKey{};
    uint32_t m_sequenceNumber = 0;
    std::shared_ptr<PacketPlayer> m_player;
    std::shared_ptr<PacketRecorder> m_recorder;
    bool m_checksumEnabled = false;
    bool m_sequencedPackets = false;
    bool m_xteaEnabled = false;
    ConnectionPtr m_connection;
    InputMessagePtr m_inputMessage;
    uint8_t m_inflateState = 0;
    std::unique_ptr<z_stream_s> m_inflateStream;
    // Bytes the read in flight waits for: 2 for a size field, then the
    // body's length; 0 while no packet is being received.
    uint32_t m_awaitedBytes = 0;
    bool m_readingBody = false;
};
