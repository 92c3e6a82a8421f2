#pragma once

// Trust for every TLS client of the engine: the system's roots, plus the
// extra CA file "./cacert.pem" when one is present. The extra file only adds
// roots; it never replaces verification.

struct ssl_ctx_st;
struct x509_store_st;

// A new store; the caller owns it (or hands it to a TLS context).
x509_store_st* newHttpTrustStore();

// A new client context (TLS 1.2 or later) that verifies the peer against
// that store; the caller owns it. Host names are checked per connection.
ssl_ctx_st* newHttpClientTlsContext();
