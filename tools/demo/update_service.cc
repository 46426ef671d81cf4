// A stand-in update service and package server for the demo (tools/demo.sh), on 127.0.0.1
// with a port the system picks. It offers one update to every query: a small installer
// package that prints the arguments it was started with and exits with 0. Every answer is
// signed with the P-256 private key in KEY_PEM under the key id KEY_ID, as the real service
// signs (see chrome/installer/quarn_updater/update_signature.h).
//
//   quarn_demo_update_service PORT_FILE KEY_ID KEY_PEM
//
// Writes the port into PORT_FILE once it serves, prints every request it answers, and
// runs until SIGINT or SIGTERM.

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "testing/fake_update_service.h"
#include "testing/md5_hex.h"
#include "testing/recording_http_server.h"
#include "testing/stand_in_server.h"
#include "testing/test_signing.h"

namespace {

constexpr char kPackagePath[] = "/packages/quarn_demo_installer.exe";

const std::string kPackage =
    "#!/bin/sh\n"
    "echo \"[demo installer] started with: $*\"\n"
    "exit 0\n";

// The signing key of a PEM file in the hex forms the test signer takes.
struct HexKey {
  std::string public_key;   // DER SubjectPublicKeyInfo
  std::string private_key;  // the 32-byte scalar
};

bool ReadSigningKey(const char* pem_path, HexKey* key) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(pem_path, "r"), std::fclose);
  if (!file)
    return false;
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> pkey(
      PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  BIGNUM* scalar = nullptr;
  if (!pkey || !EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &scalar))
    return false;
  unsigned char scalar_bytes[32];
  const int scalar_size = BN_bn2binpad(scalar, scalar_bytes, sizeof(scalar_bytes));
  BN_clear_free(scalar);
  unsigned char* der = nullptr;
  const int der_size = i2d_PUBKEY(pkey.get(), &der);
  if (scalar_size != 32 || der_size <= 0)
    return false;
  key->public_key = quarn::test::BytesToHex(der, static_cast<size_t>(der_size));
  key->private_key = quarn::test::BytesToHex(scalar_bytes, sizeof(scalar_bytes));
  OPENSSL_free(der);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: " << argv[0] << " PORT_FILE KEY_ID KEY_PEM\n";
    return 2;
  }
  const std::string key_id = argv[2];
  HexKey hex_key;
  if (!ReadSigningKey(argv[3], &hex_key)) {
    std::cerr << "[demo update service] no P-256 private key in " << argv[3] << "\n";
    return 1;
  }
  const quarn::test::TestSigningKey signing_key = {hex_key.public_key.c_str(),
                                                   hex_key.private_key.c_str()};
  quarn::test::BlockStopSignals();

  quarn::test::RecordingHttpServer server;
  if (!server.ok()) {
    std::cerr << "[demo update service] could not start\n";
    return 1;
  }
  // Newer than the version the demo browser reports (100).
  const std::string answer =
      "{\"hasUpdate\":true,\"policyId\":\"demo-policy-7\","
      "\"targetVersionCode\":\"101.0.0\",\"downloadUrl\":\"" +
      server.Url(kPackagePath) + "\",\"fileMd5\":\"" + quarn::test::Md5Hex(kPackage) +
      "\",\"fileSha256\":\"" + quarn::test::Sha256Hex(kPackage) + "\"}";
  server.SetHandler([&](const quarn::test::RecordedRequest& request) {
    quarn::test::ScriptedReply reply;
    std::string path = request.target.substr(0, request.target.find('?'));
    if (request.method == "GET" && path == "/api/v1/update") {
      reply.headers = {{"Content-Type", "application/json"},
                       {quarn::test::FakeUpdateService::kSignatureHeader,
                        quarn::test::FakeUpdateService::SignatureHeaderValue(
                            signing_key, key_id, request.target, answer)}};
      reply.body = answer;
    } else if (request.method == "GET" && path == kPackagePath) {
      reply.body = kPackage;
    } else {
      reply.status = 404;
    }
    std::cout << "[demo update service] " << request.method << " " << request.target << " -> "
              << reply.status << std::endl;
    return reply;
  });

  const int exit_code = quarn::test::ServeUntilStopped(server, argv[1], "[demo update service]");
  if (exit_code == 0)
    std::cout << "[demo update service] stopped" << std::endl;
  return exit_code;
}
