#ifndef TESTING_NETWORK_PEERS_H_
#define TESTING_NETWORK_PEERS_H_

#include <cstdint>
#include <optional>
#include <string>

namespace quarn::test {

// The network peers that the Windows test support cannot serve itself (TLS fronts with good and
// bad certificates, a forward proxy, the block storage service), run on the host by
// tools/windows/network_peers.py and found through QUARN_WINDOWS_PEERS ("http://127.0.0.1:PORT",
// set by tools/windows/test.sh). Every call is one plain HTTP request to that control port.
class NetworkPeers {
 public:
  // The certificates a TLS front can show.
  static constexpr char kLocalhost[] = "localhost";     // from the test CA, for localhost
  static constexpr char kWrongHost[] = "wrong-host";    // from the test CA, for another name
  static constexpr char kSelfSigned[] = "self-signed";  // for localhost, from no CA
  // From the test CA, for localhost, naming a revocation list at a port nobody serves.
  static constexpr char kUnreachableCrl[] = "unreachable-crl";

  // Null when QUARN_WINDOWS_PEERS is not set or is not a loopback URL.
  static std::optional<NetworkPeers> FromEnvironment();

  // Writes the test CA's certificate (PEM) to `path`.
  bool WriteCaFile(const std::string& path) const;
  // A TLS front with `certificate` for the plain server on 127.0.0.1:`upstream`: its port.
  std::optional<uint16_t> OpenTlsFront(uint16_t upstream, const std::string& certificate) const;
  // "http://127.0.0.1:PORT" of the proxy, and what it has logged so far.
  std::optional<std::string> ProxyUrl() const;
  std::optional<std::string> ProxyLog() const;

  // The storage service: its base URL (ending in "/"), the put-chunk request after the first
  // `after` held (once, at most a minute, then answered 503), whether it is held yet, its
  // release, and an object assembled under `key`.
  std::optional<std::string> StorageUrl() const;
  bool HoldPutChunk(int after) const;
  bool PutChunkHeld() const;
  bool ReleaseHeld() const;
  std::optional<std::string> StorageObject(const std::string& key) const;
  // One line per storage request: "PATH BODY-BYTES STATUS".
  std::optional<std::string> StorageRequests() const;

 private:
  explicit NetworkPeers(uint16_t port) : port_(port) {}
  // The body of a 200 answer to `method` `target`; null on any other answer or failure.
  std::optional<std::string> Call(const char* method, const std::string& target) const;

  uint16_t port_;
};

}  // namespace quarn::test

// Skips the test (with the reason) when the host's peers are not running, e.g. when the Windows
// tests run under ctest by hand without tools/windows/test.sh.
#define QUARN_REQUIRE_NETWORK_PEERS(peers)                                                    \
  const std::optional<quarn::test::NetworkPeers> peers##_found =                              \
      quarn::test::NetworkPeers::FromEnvironment();                                           \
  if (!peers##_found)                                                                         \
    GTEST_SKIP() << "QUARN_WINDOWS_PEERS is not set: tools/windows/test.sh starts the peers"; \
  const quarn::test::NetworkPeers& peers = *peers##_found

#endif  // TESTING_NETWORK_PEERS_H_
