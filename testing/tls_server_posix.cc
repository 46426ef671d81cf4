/*
 * Makes a CA and a server certificate with OpenSSL and serves TLS with them. Create generates two
 * P-256 keys, self-signs the CA, signs the server certificate with the CA key, writes the CA
 * certificate to the file and loads the server's certificate and key into an SSL_CTX. Accept then
 * makes one SSL per socket from that shared context and passes it to a stream that owns it. The
 * private keys stay in memory.
 */
#include "testing/tls_server.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace quarn::test {

namespace {

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

// Adds one extension given in OpenSSL's text form. The context names both certificates because
// values such as "hash" and "keyid:always" are worked out from them. X509_add_ext stores a copy,
// so the extension is freed here in either case.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext)
    return false;
  const bool added = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return added;
}

// A certificate for `key` named `common_name`, signed by `issuer_key` (self-signed when
// `issuer` is null). A CA certificate when `ca` is true, else a server certificate for
// 127.0.0.1 and localhost.
X509Ptr MakeCertificate(EVP_PKEY* key,
                        const char* common_name,
                        X509* issuer,
                        EVP_PKEY* issuer_key,
                        bool ca) {
  X509Ptr cert(X509_new());
  if (!cert)
    return nullptr;
  unsigned char serial_bytes[8];
  if (RAND_bytes(serial_bytes, sizeof(serial_bytes)) != 1)
    return nullptr;
  // With the top bit clear, the serial fits in eight bytes as a positive DER integer; otherwise
  // DER would put a zero byte in front.
  serial_bytes[0] &= 0x7f;
  uint64_t serial = 0;
  for (unsigned char byte : serial_bytes)
    serial = (serial << 8) | byte;
  X509_name_st* name = X509_get_subject_name(cert.get());
  // The version field counts from zero, so 2 means X.509 v3, which extensions require. Validity
  // runs from one hour ago, so a client clock slightly behind still accepts the certificate, to
  // two days (172800 seconds) ahead.
  if (X509_set_version(cert.get(), 2) != 1 ||
      ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), serial) != 1 ||
      !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600) ||
      X509_set_pubkey(cert.get(), key) != 1 ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                                 0) != 1 ||
      X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name) != 1) {
    return nullptr;
  }
  X509* signer = issuer ? issuer : cert.get();
  // The order matters: a self-signed CA is its own signer, so its authority key identifier is
  // taken from the subject key identifier added just before.
  bool ext_ok = AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash") &&
                AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  if (ca) {
    ext_ok = ext_ok &&
             AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
             AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ext_ok = ext_ok && AddExtension(cert.get(), signer, NID_basic_constraints, "CA:FALSE") &&
             AddExtension(cert.get(), signer, NID_key_usage,
                          "critical,digitalSignature,keyEncipherment") &&
             AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
             AddExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  // Signing comes last because the signature covers every field and extension set above. X509_sign
  // returns the signature's length, hence the test for 0.
  if (!ext_ok || X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0)
    return nullptr;
  return cert;
}

class OpenSslStream : public TlsStream {
 public:
  explicit OpenSslStream(SSL* ssl) : ssl_(ssl) {}
  ~OpenSslStream() override {
    // Sends the closing alert without waiting for the peer's. The socket must therefore still be
    // open when the stream is destroyed; SSL_free leaves closing it to the caller.
    SSL_shutdown(ssl_);
    SSL_free(ssl_);
  }
  OpenSslStream(const OpenSslStream&) = delete;
  OpenSslStream& operator=(const OpenSslStream&) = delete;

  bool HasPending() override { return SSL_pending(ssl_) > 0; }
  long Read(char* buffer, size_t size) override {
    return SSL_read(ssl_, buffer, static_cast<int>(std::min<size_t>(size, 1 << 20)));
  }
  long Write(const char* data, size_t size) override {
    // SSL_write takes an int, so a call is capped at 1 MiB. The caller must go on from the
    // returned count: 3 MiB needs at least three calls.
    return SSL_write(ssl_, data, static_cast<int>(std::min<size_t>(size, 1 << 20)));
  }

 private:
  SSL* const ssl_;
};

class OpenSslContext : public TlsServerContext {
 public:
  explicit OpenSslContext(SSL_CTX* ctx) : ctx_(ctx) {}
  ~OpenSslContext() override { SSL_CTX_free(ctx_); }
  OpenSslContext(const OpenSslContext&) = delete;
  OpenSslContext& operator=(const OpenSslContext&) = delete;

  SSL_CTX* ctx() const { return ctx_; }

  std::unique_ptr<TlsStream> Accept(SocketHandle socket) override {
    SSL* ssl = SSL_new(ctx_);
    if (!ssl || SSL_set_fd(ssl, static_cast<int>(socket)) != 1 || SSL_accept(ssl) != 1) {
      // The error queue belongs to the thread; entries left here could be mistaken for errors of a
      // later connection. SSL_free accepts null, for when SSL_new failed.
      ERR_clear_error();
      SSL_free(ssl);
      return nullptr;
    }
    return std::make_unique<OpenSslStream>(ssl);
  }

 private:
  SSL_CTX* const ctx_;
};

}  // namespace

std::unique_ptr<TlsServerContext> TlsServerContext::Create(const std::string& ca_file) {
  PkeyPtr ca_key(EVP_EC_gen("P-256"));
  PkeyPtr server_key(EVP_EC_gen("P-256"));
  if (!ca_key || !server_key)
    return nullptr;
  X509Ptr ca_cert = MakeCertificate(ca_key.get(), "Quarn Test CA", nullptr, ca_key.get(), true);
  if (!ca_cert)
    return nullptr;
  X509Ptr server_cert =
      MakeCertificate(server_key.get(), "127.0.0.1", ca_cert.get(), ca_key.get(), false);
  if (!server_cert)
    return nullptr;

  FILE* out = fopen(ca_file.c_str(), "w");
  if (!out)
    return nullptr;
  const bool written = PEM_write_X509(out, ca_cert.get()) == 1;
  // fclose stands first so that the file is closed even when the PEM write failed; its result also
  // reveals a failed flush.
  if (fclose(out) != 0 || !written)
    return nullptr;

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx)
    return nullptr;
  // From here `context` owns ctx, so the failure return below frees it.
  auto context = std::make_unique<OpenSslContext>(ctx);
  // The SSL_CTX takes its own references to the certificate and key, so the local pointers may
  // release theirs on return.
  if (SSL_CTX_use_certificate(ctx, server_cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx, server_key.get()) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
    return nullptr;
  }
  return context;
}

}  // namespace quarn::test
