/*
 * Encrypts and decrypts buffers in place with XTEA, each eight-byte block on its own and without
 * chaining. encrypt and decrypt first expand the key into a schedule, run groups of eight blocks
 * through SSE2 where it is available, and leave the remaining blocks to a plain loop. The wide and
 * the plain loop must produce the same bytes, because one buffer may pass through both. The scalar
 * pair does the same work without a schedule or vector code.
 */
#include "framework/net/xtea.h"

#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Words are copied straight from the buffer, so another byte order would give different
// ciphertext.
static_assert(std::endian::native == std::endian::little, "blocks are read as little-endian words");

namespace Xtea {

namespace {

constexpr uint32_t Delta = 0x9E3779B9u;
constexpr int Cycles = 32;

// Per-cycle round keys, so the inner loops carry no key schedule.
struct Schedule
{
    uint32_t first[Cycles];
    uint32_t second[Cycles];
};

// Each round key is the running sum plus a key word that the sum itself selects. In the first
// cycle sum is 0, giving key[0]; after adding Delta, bits 11 and 12 are both set, giving Delta +
// key[3].
Schedule encryptSchedule(const Key& key)
{
    Schedule s;
    uint32_t sum = 0;
    for (int i = 0; i < Cycles; ++i) {
        s.first[i] = sum + key[sum & 3];
        sum += Delta;
        s.second[i] = sum + key[(sum >> 11) & 3];
    }
    return s;
}

// Produces the encryption keys in reverse: first[0] here equals second[31] there, and second[0]
// equals first[31]. The starting sum is Delta * 32 modulo 2^32, where encryption ended.
Schedule decryptSchedule(const Key& key)
{
    Schedule s;
    uint32_t sum = Delta * Cycles;
    for (int i = 0; i < Cycles; ++i) {
        s.first[i] = sum + key[(sum >> 11) & 3];
        sum -= Delta;
        s.second[i] = sum + key[sum & 3];
    }
    return s;
}

inline uint32_t mix(uint32_t v) { return ((v << 4) ^ (v >> 5)) + v; }

void encryptBlocks(uint8_t* data, size_t blocks, const Schedule& s)
{
    for (size_t b = 0; b < blocks; ++b, data += 8) {
        uint32_t w[2];
        // memcpy allows data at any alignment, such as a body behind an odd-sized header.
        std::memcpy(w, data, 8);
        for (int i = 0; i < Cycles; ++i) {
            w[0] += mix(w[1]) ^ s.first[i];
            w[1] += mix(w[0]) ^ s.second[i];
        }
        std::memcpy(data, w, 8);
    }
}

void decryptBlocks(uint8_t* data, size_t blocks, const Schedule& s)
{
    for (size_t b = 0; b < blocks; ++b, data += 8) {
        uint32_t w[2];
        std::memcpy(w, data, 8);
        for (int i = 0; i < Cycles; ++i) {
            // Undoes the last encryption step first. w[0] still has the value that step used, so
            // mix gives the same result and needs no inverse.
            w[1] -= mix(w[0]) ^ s.first[i];
            w[0] -= mix(w[1]) ^ s.second[i];
        }
        std::memcpy(data, w, 8);
    }
}

#ifdef __SSE2__
inline __m128i mix(__m128i v) { return _mm_add_epi32(_mm_xor_si128(_mm_slli_epi32(v, 4), _mm_srli_epi32(v, 5)), v); }

// Eight blocks at a time: the L and R words of four blocks per register pair.
struct Lanes
{
    __m128i l0, r0, l1, r1;
};

// Gathers the even words of four blocks in one register and the odd words in the other: L0 R0 L1
// R1 and L2 R2 L3 R3 become L0 L1 L2 L3 and R0 R1 R2 R3. The float casts change no bits; they only
// give access to a shuffle with two sources.
inline void splitPair(const uint8_t* p, __m128i& l, __m128i& r)
{
    const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
    l = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    r = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

// Exact inverse of splitPair: interleaving the low halves restores blocks 0 and 1, the high halves
// blocks 2 and 3.
inline void joinPair(uint8_t* p, __m128i l, __m128i r)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi32(l, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_unpackhi_epi32(l, r));
}

// Returns the number of blocks handled, a multiple of eight; the caller must finish the rest. For
// 20 blocks it returns 16.
size_t encryptWide(uint8_t* data, size_t blocks, const Schedule& s)
{
    size_t done = 0;
    // Written as an addition because blocks - 8 would wrap for fewer than eight blocks.
    for (; done + 8 <= blocks; done += 8, data += 64) {
        Lanes v;
        splitPair(data, v.l0, v.r0);
        splitPair(data + 32, v.l1, v.r1);
        for (int i = 0; i < Cycles; ++i) {
            const __m128i k1 = _mm_set1_epi32(static_cast<int>(s.first[i]));
            const __m128i k2 = _mm_set1_epi32(static_cast<int>(s.second[i]));
            v.l0 = _mm_add_epi32(v.l0, _mm_xor_si128(mix(v.r0), k1));
            v.l1 = _mm_add_epi32(v.l1, _mm_xor_si128(mix(v.r1), k1));
            v.r0 = _mm_add_epi32(v.r0, _mm_xor_si128(mix(v.l0), k2));
            v.r1 = _mm_add_epi32(v.r1, _mm_xor_si128(mix(v.l1), k2));
        }
        joinPair(data, v.l0, v.r0);
        joinPair(data + 32, v.l1, v.r1);
    }
    return done;
}

size_t decryptWide(uint8_t* data, size_t blocks, const Schedule& s)
{
    size_t done = 0;
    for (; done + 8 <= blocks; done += 8, data += 64) {
        Lanes v;
        splitPair(data, v.l0, v.r0);
        splitPair(data + 32, v.l1, v.r1);
        for (int i = 0; i < Cycles; ++i) {
            const __m128i k1 = _mm_set1_epi32(static_cast<int>(s.first[i]));
            const __m128i k2 = _mm_set1_epi32(static_cast<int>(s.second[i]));
            v.r0 = _mm_sub_epi32(v.r0, _mm_xor_si128(mix(v.l0), k1));
            v.r1 = _mm_sub_epi32(v.r1, _mm_xor_si128(mix(v.l1), k1));
            v.l0 = _mm_sub_epi32(v.l0, _mm_xor_si128(mix(v.r0), k2));
            v.l1 = _mm_sub_epi32(v.l1, _mm_xor_si128(mix(v.r1), k2));
        }
        joinPair(data, v.l0, v.r0);
        joinPair(data + 32, v.l1, v.r1);
    }
    return done;
}
#else
// Without SSE2 no block is reported as done, so the plain loop takes the whole buffer.
size_t encryptWide(uint8_t*, size_t, const Schedule&) { return 0; }
size_t decryptWide(uint8_t*, size_t, const Schedule&) { return 0; }
#endif

} // namespace

void encrypt(uint8_t* data, size_t size, const Key& key)
{
    const Schedule s = encryptSchedule(key);
    // Bytes beyond the last full block stay unchanged, so callers pad first. A size of 100 gives
    // 12 blocks: 8 go wide, 4 go through the plain loop and the final 4 bytes are left as they
    // were.
    const size_t blocks = size / 8;
    const size_t done = encryptWide(data, blocks, s);
    encryptBlocks(data + done * 8, blocks - done, s);
}

void decrypt(uint8_t* data, size_t size, const Key& key)
{
    const Schedule s = decryptSchedule(key);
    const size_t blocks = size / 8;
    const size_t done = decryptWide(data, blocks, s);
    decryptBlocks(data + done * 8, blocks - done, s);
}

// Yields the same bytes as encrypt, but derives each round key inside the loop. A change to the
// schedule or to mix has to be repeated here.
void encryptScalar(uint8_t* data, size_t size, const Key& key)
{
    for (size_t b = 0; b + 8 <= size; b += 8) {
        uint32_t w[2];
        std::memcpy(w, data + b, 8);
        uint32_t sum = 0;
        for (int i = 0; i < Cycles; ++i) {
            w[0] += (((w[1] << 4) ^ (w[1] >> 5)) + w[1]) ^ (sum + key[sum & 3]);
            sum += Delta;
            w[1] += (((w[0] << 4) ^ (w[0] >> 5)) + w[0]) ^ (sum + key[(sum >> 11) & 3]);
        }
        std::memcpy(data + b, w, 8);
    }
}

// Runs the cycles of encryptScalar backwards, lowering the sum between the two half steps so that
// each one sees the value it was encrypted with.
void decryptScalar(uint8_t* data, size_t size, const Key& key)
{
    for (size_t b = 0; b + 8 <= size; b += 8) {
        uint32_t w[2];
        std::memcpy(w, data + b, 8);
        uint32_t sum = Delta * Cycles;
        for (int i = 0; i < Cycles; ++i) {
            w[1] -= (((w[0] << 4) ^ (w[0] >> 5)) + w[0]) ^ (sum + key[(sum >> 11) & 3]);
            sum -= Delta;
            w[0] -= (((w[1] << 4) ^ (w[1] >> 5)) + w[1]) ^ (sum + key[sum & 3]);
        }
        std::memcpy(data + b, w, 8);
    }
}

} // namespace Xtea
