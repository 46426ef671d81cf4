#ifndef CHROME_INSTALLER_QUARN_RELEASE_TOOL_SIGNING_KEY_H_
#define CHROME_INSTALLER_QUARN_RELEASE_TOOL_SIGNING_KEY_H_

// An ECDSA P-256 private key of the release team or of the update service, held by the
// platform's crypto library (OpenSSL's libcrypto on POSIX). Its private half leaves the
// object only as the PEM text that keygen writes to a file of its own.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class SigningKey {
 public:
  ~SigningKey();
  SigningKey(SigningKey&&) noexcept;
  SigningKey& operator=(SigningKey&&) noexcept;

  // A new key from the library's random generator; nothing when the library failed.
  static std::optional<SigningKey> Generate();

  // The key of a PEM file's text (PKCS#8 "PRIVATE KEY", or "EC PRIVATE KEY"). Nothing, with
  // the reason in `error`, for anything but an unencrypted P-256 private key: another curve
  // or algorithm, a public key alone, a key behind a passphrase (never asked for), garbage.
  static std::optional<SigningKey> FromPem(std::string_view pem, std::string* error);

  // The private key as unencrypted PKCS#8 PEM. Secret: it goes to a key file and nowhere
  // else. Empty when the library failed.
  std::string PrivateKeyPem() const;

  // The DER SubjectPublicKeyInfo of the public half, uncompressed point, in lower-case hex:
  // the form the build's key lists take (see ParseUpdateServiceKeys). Empty when the library
  // failed.
  std::string PublicKeyHex() const;

  // The signature of `message` (ECDSA over its SHA-256), r and s as 32 bytes each in 128
  // lower-case hex digits, checked against the public half before it is handed out. Empty
  // when the library failed or the check did not pass.
  std::string SignHex(std::string_view message) const;

 private:
  struct Key;  // the library's key object
  explicit SigningKey(std::unique_ptr<Key> key);

  std::unique_ptr<Key> key_;
};

#endif  // CHROME_INSTALLER_QUARN_RELEASE_TOOL_SIGNING_KEY_H_
