// What a proxy server sends: a stream of messages, each a 16-bit length and
// a body, read as the proxy connection reads its socket. A length below the
// three words ends the stream, as it ends the connection.
#include <cstddef>
#include <cstdint>

#include "client/proxy/proxy_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t at = 0;
    while (size - at >= 2) {
        const uint16_t length = ProxyWire::readU16(data + at);
        at += 2;
        if (length < ProxyWire::MinServerBodySize || size - at < length)
            break;
        const uint8_t* body = data + at;
        at += length;
        const ProxyWire::ServerMessage message = ProxyWire::readServerMessage(body, length);
        if (message.kind == ProxyWire::ServerMessage::Broken)
            break;
        if (message.kind != ProxyWire::ServerMessage::Data)
            continue;
        // The frame handed to a session lies inside the body and carries its
        // own size field.
        if (message.frame < body || message.frame + message.frameSize > body + length
            || message.frameSize != 2u + ProxyWire::readU16(message.frame))
            __builtin_trap();
    }
    return 0;
}
