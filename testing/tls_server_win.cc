#include "testing/tls_server.h"

namespace quarn::test {

// No OpenSSL for mingw-w64: the Windows test support serves plain HTTP only.
std::unique_ptr<TlsServerContext> TlsServerContext::Create(const std::string&) {
  return nullptr;
}

}  // namespace quarn::test
