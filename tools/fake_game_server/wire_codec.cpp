/*
 * Builds and takes apart single packets in memory, with the ciphers, checksum and deflate helpers
 * they need; it does no socket work. framePacket lays out the inner part first, then encrypts it,
 * then puts the checksum or sequence word and the size field in front. unframePacket undoes these
 * in the opposite order and throws where a check fails. The packet functions keep nothing between
 * calls, so key and sequence come from the caller each time; DeflateStream alone carries state,
 * its dictionary, from one call to the next.
 */
#include "fake_game_server/wire_codec.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include <zlib.h>

namespace fake {

namespace {

// Writes low byte first, so 0x0102 is stored as 02 01. The caller must have sized the vector
// already: operator[] does not grow it.
void put16(Bytes& out, size_t at, uint16_t v)
{
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(Bytes& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The at() calls make a read past the end throw std::out_of_range.
uint16_t get16(const Bytes& in, size_t at) { return static_cast<uint16_t>(in.at(at) | (in.at(at + 1) << 8)); }
uint32_t get32(const Bytes& in, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(in.at(at + i)) << (8 * i);
    return v;
}

// The cast on the top byte matters: p[3] would otherwise be promoted to a signed int, and shifting
// a value of 128 or more by 24 overflows it.
uint32_t loadWord(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
void storeWord(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

void xteaEncrypt(uint8_t* data, size_t size, const std::array<uint32_t, 4>& k)
{
    // Works in place on whole 8-byte blocks, each on its own. A tail shorter than 8 bytes is left
    // as it was, so callers pad first.
    for (size_t b = 0; b + 8 <= size; b += 8) {
        uint32_t l = loadWord(data + b), r = loadWord(data + b + 4), sum = 0;
        for (int i = 0; i < 32; ++i) {
            l += (((r << 4) ^ (r >> 5)) + r) ^ (sum + k[sum & 3]);
            sum += 0x9E3779B9u;
            r += (((l << 4) ^ (l >> 5)) + l) ^ (sum + k[(sum >> 11) & 3]);
        }
        storeWord(data + b, l);
        storeWord(data + b + 4, r);
    }
}

void xteaDecrypt(uint8_t* data, size_t size, const std::array<uint32_t, 4>& k)
{
    for (size_t b = 0; b + 8 <= size; b += 8) {
        // This is 32 * 0x9E3779B9 modulo 2^32, the sum that encryption ends on. The rounds run
        // backwards from it, undoing r before l, and sum is back at 0 after the last one.
        uint32_t l = loadWord(data + b), r = loadWord(data + b + 4), sum = 0xC6EF3720u;
        for (int i = 0; i < 32; ++i) {
            r -= (((l << 4) ^ (l >> 5)) + l) ^ (sum + k[(sum >> 11) & 3]);
            sum -= 0x9E3779B9u;
            l -= (((r << 4) ^ (r >> 5)) + r) ^ (sum + k[sum & 3]);
        }
        storeWord(data + b, l);
        storeWord(data + b + 4, r);
    }
}

uint32_t adler32(const uint8_t* data, size_t size)
{
    // The inner call with a null buffer returns zlib's starting value, 1. The leading :: picks
    // zlib's function; without it the name would resolve to this one.
    return static_cast<uint32_t>(::adler32(::adler32(0, nullptr, 0), data, static_cast<uInt>(size)));
}

size_t bodyLength(const WireFormat& format, uint16_t sizeField)
{
    return format.blocks() ? static_cast<size_t>(sizeField) * 8 + 4 : sizeField;
}

Bytes framePacket(const WireFormat& format, const Bytes& body, uint32_t sequence)
{
    // The part that XTEA covers: inner length (old) or padding count (new),
    // the body and the padding.
    Bytes inner;
    if (format.blocks()) {
        // The count byte, body and padding together fill whole blocks, encrypted or not. A body of
        // 10 bytes gets 7 - 2 = 5 bytes of padding: 1 + 10 + 5 = 16.
        const size_t padding = 7 - (body.size() % 8);
        inner.push_back(static_cast<uint8_t>(padding));
        inner.insert(inner.end(), body.begin(), body.end());
        inner.resize(inner.size() + padding, 0);
    } else if (format.xtea) {
        inner.resize(2);
        put16(inner, 0, static_cast<uint16_t>(body.size()));
        inner.insert(inner.end(), body.begin(), body.end());
        // Rounds up to whole blocks: a body of 10 bytes makes 12 with its length field, then 16.
        // The length field is what lets the reader drop the 4 zeros again.
        inner.resize((inner.size() + 7) / 8 * 8, 0);
    } else {
        inner = body;
    }
    if (format.xtea)
        xteaEncrypt(inner.data(), inner.size(), format.key);

    Bytes packet(2 + (format.word() ? 4 : 0));
    if (format.sequenced)
        put32(packet, 2, sequence);
    else if (format.checksum)
        put32(packet, 2, adler32(inner.data(), inner.size()));
    packet.insert(packet.end(), inner.begin(), inner.end());
    const size_t following = packet.size() - 2;
    // With 16 inner bytes and a 4-byte word, 20 bytes follow: the block format writes (20 - 4) / 8
    // = 2, the older one writes 20. The field has 16 bits and the cast drops anything above them,
    // so the caller must keep the body small enough.
    put16(packet, 0, static_cast<uint16_t>(format.blocks() ? (following - 4) / 8 : following));
    return packet;
}

Bytes unframePacket(const WireFormat& format, const Bytes& packet, uint32_t* sequence)
{
    if (packet.size() < 2 || bodyLength(format, get16(packet, 0)) != packet.size() - 2)
        throw std::runtime_error("size field does not match the packet");
    size_t at = 2;
    if (format.word()) {
        const uint32_t word = get32(packet, at);
        at += 4;
        // The word is handed out before it is checked, so in checksum mode the caller gets the
        // checksum here, even if the next test throws.
        if (sequence)
            *sequence = word;
        if (!format.sequenced && word != adler32(packet.data() + at, packet.size() - at))
            throw std::runtime_error("bad checksum");
    }
    Bytes inner(packet.begin() + static_cast<std::ptrdiff_t>(at), packet.end());
    if (format.xtea) {
        if (inner.size() % 8 != 0)
            throw std::runtime_error("encrypted part is not whole blocks");
        xteaDecrypt(inner.data(), inner.size(), format.key);
    }
    if (format.blocks()) {
        // The test for empty comes first because size() - 1 would wrap around on an empty vector.
        // With 16 bytes and a count of 5, the body is the 10 bytes after the count.
        if (inner.empty() || inner[0] > inner.size() - 1)
            throw std::runtime_error("bad padding count");
        return Bytes(inner.begin() + 1, inner.end() - inner[0]);
    }
    if (format.xtea) {
        const size_t length = get16(inner, 0);
        if (length + 2 > inner.size())
            throw std::runtime_error("bad inner length");
        return Bytes(inner.begin() + 2, inner.begin() + 2 + static_cast<std::ptrdiff_t>(length));
    }
    return inner;
}

Bytes deflateRaw(const Bytes& data)
{
    z_stream z{};
    // Negative window bits select raw deflate with a 32 KB window, without zlib header or trailer.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst case for this stream, so a single Z_FINISH call has room to
    // complete.
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
    z.next_in = const_cast<uint8_t*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct DeflateStream::State
{
    // Lives on the heap at a fixed address, since zlib's internal state points back to its
    // z_stream.
    z_stream z{};
};

DeflateStream::DeflateStream() : m_state(std::make_unique<State>())
{
    deflateInit2(&m_state->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
}

DeflateStream::~DeflateStream() { deflateEnd(&m_state->z); }

Bytes DeflateStream::flush(const Bytes& data)
{
    z_stream& z = m_state->z;
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 64);
    z.next_in = const_cast<uint8_t*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_SYNC_FLUSH);
    // Counts what this call wrote from the space left over; total_out would not do, as it adds up
    // over all packets of the stream.
    out.resize(out.size() - z.avail_out);
    return out;
}

Bytes toBytes(const char* text) { return Bytes(text, text + std::strlen(text)); }

} // namespace fake
