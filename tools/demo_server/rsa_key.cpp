/*
 * Makes an RSA key pair with OpenSSL, keeps its modulus and private exponent as big numbers, and
 * uses them to undo raw encryption of single blocks. The constructor either fills both numbers or
 * throws, so the methods can rely on them being there.
 */
#include "demo_server/rsa_key.h"

#include <stdexcept>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

namespace demo {

namespace {

struct BnFree
{
    void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

} // namespace

struct RsaKey::Impl
{
    Bn n;
    Bn d;
};

RsaKey::RsaKey() : m_impl(std::make_unique<Impl>())
{
    EVP_PKEY* key = EVP_RSA_gen(1024);
    if (!key)
        throw std::runtime_error("cannot make an RSA key");
    BIGNUM* n = nullptr;
    BIGNUM* d = nullptr;
    const bool ok = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) == 1 && EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_D, &d) == 1;
    // Both numbers get an owner before the check below, so a half-finished read is freed when the
    // constructor throws.
    m_impl->n.reset(n);
    m_impl->d.reset(d);
    EVP_PKEY_free(key);
    if (!ok)
        throw std::runtime_error("cannot read the RSA key");
}

RsaKey::~RsaKey() = default;

std::string RsaKey::modulusDecimal() const
{
    char* text = BN_bn2dec(m_impl->n.get());
    if (!text)
        throw std::runtime_error("cannot write the RSA modulus");
    std::string decimal(text);
    OPENSSL_free(text);
    return decimal;
}

size_t RsaKey::size() const { return static_cast<size_t>(BN_num_bytes(m_impl->n.get())); }

bool RsaKey::decrypt(uint8_t* block, size_t length) const
{
    if (length != size())
        return false;
    Bn c(BN_bin2bn(block, static_cast<int>(length), nullptr));
    Bn m(BN_new());
    BN_CTX* context = BN_CTX_new();
    // The block is overwritten only by the last call, after the others succeeded. Padding keeps
    // leading zeros: a result of 5 becomes 127 zero bytes and then 5.
    const bool ok = c && m && context && BN_cmp(c.get(), m_impl->n.get()) < 0
        && BN_mod_exp(m.get(), c.get(), m_impl->d.get(), m_impl->n.get(), context) == 1
        && BN_bn2binpad(m.get(), block, static_cast<int>(length)) == static_cast<int>(length);
    BN_CTX_free(context);
    return ok;
}

} // namespace demo
