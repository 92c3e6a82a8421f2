/*
 * Builds an OpenSSL certificate store from the system's paths and an optional CA file, and a
 * client context that verifies its peers against it.
 */
#include "framework/net/http_tls.h"

#include <filesystem>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "framework/core/logger.h"

namespace {

constexpr const char* ExtraCaFile = "./cacert.pem";

} // namespace

x509_store_st* newHttpTrustStore()
{
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return nullptr;
    // A source that fails to load only logs a warning, so the store may come back with fewer
    // roots.
    if (X509_STORE_set_default_paths(store) != 1)
        g_logger.warning("Unable to load the system's trusted certificates");
    std::error_code ec;
    if (std::filesystem::is_regular_file(ExtraCaFile, ec) && X509_STORE_load_file(store, ExtraCaFile) != 1)
        g_logger.warning("Unable to load the CA file '{}'", ExtraCaFile);
    return store;
}

ssl_ctx_st* newHttpClientTlsContext()
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx)
        return nullptr;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // The context takes over the store's reference, so it is not freed here.
    if (X509_STORE* store = newHttpTrustStore())
        SSL_CTX_set_cert_store(ctx, store);
    return ctx;
}
