// The receive path of a game connection, fed the bytes a server would send,
// without a socket. The first byte picks the framing: the client version
// (up to 1404 the size counts bytes and a checksum word may follow; from
// 1405 it counts blocks and a sequence word follows; from 1200 connecting
// sends the world-name line and turns sequence words on) and the checksum,
// sequence and XTEA switches. The rest is the stream of packets, each
// unframed, decrypted and inflated (whole streams or one stream flushed
// per packet, as the compressed flag of the sequence word says) and then
// read field by field.
#include "framework/net/input_message.h"
#include "framework/net/net_hooks.h"
#include "framework/net/protocol.h"
#include "fuzz_support.h"
#include "message_reads.h"

namespace {

class FuzzProtocol : public Protocol
{
public:
    void connected() { onConnect(); }
    void header(uint8_t* bytes) { internalRecvHeader(bytes, 2); }
    void data(uint8_t* bytes, uint16_t size) { receiveData(bytes, size); }
    bool failed = false;
    bool paddingCountLeft = false;

protected:
    void onRecv(const InputMessagePtr& message) override
    {
        // The body starts right after the header room and stays in the buffer;
        // from 1405 on without XTEA the padding count is left in front of it
        // for the game protocol to drop.
        if (message->getReadPos() + (paddingCountLeft ? 1 : 0) != message->getMaxHeaderSize()
            || uint64_t(message->getHeaderPos()) + message->getMessageSize() > Net::BufferMaxSize)
            __builtin_trap();
        fuzz::readMessage(*message);
        Protocol::onRecv(message);
    }
    void onError(const std::error_code& error) override
    {
        failed = true;
        Protocol::onError(error);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (fuzz::quietLogger(), true);
    (void)quiet;
    if (size < 1)
        return 0;

    const uint8_t framing = data[0];
    const uint16_t version = fuzz::ProtocolVersions[framing & 3];
    g_netHooks.clientVersion = [version] { return version; };
    g_netHooks.worldName = [] { return std::string("Fuzzland"); };
    auto protocol = std::make_shared<FuzzProtocol>();
    protocol->setXteaKey(fuzz::XteaKey[0], fuzz::XteaKey[1], fuzz::XteaKey[2], fuzz::XteaKey[3]);
    if (framing & fuzz::ChecksumBit)
        protocol->enableChecksum();
    if (framing & fuzz::SequenceBit)
        protocol->enabledSequencedPackets();
    if (framing & fuzz::XteaBit)
        protocol->enableXteaEncryption();
    protocol->paddingCountLeft = version >= 1405 && !(framing & fuzz::XteaBit);
    protocol->connected();

    size_t at = 1;
    std::vector<uint8_t> body;
    while (!protocol->failed && size - at >= 2) {
        protocol->recv();
        uint8_t header[2] = { data[at], data[at + 1] };
        at += 2;
        protocol->header(header);
        if (protocol->failed)
            break;
        const uint32_t length = protocol->bodyLengthFromSize(static_cast<uint16_t>(header[0] | header[1] << 8));
        // A connection would still be waiting for the rest.
        if (size - at < length)
            break;
        body.assign(data + at, data + at + length);
        at += length;
        protocol->data(body.data(), static_cast<uint16_t>(length));
    }
    return 0;
}
