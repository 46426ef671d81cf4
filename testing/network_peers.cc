/*
 * Speaks to a control server on the loopback interface, one short HTTP/1.0 exchange per call.
 * FromEnvironment takes the port from a URL in the environment, and that port is the object's
 * whole state. The other methods build a request target and hand it to Call, which opens a fresh
 * connection and gives back the body of a 200 answer or null. Callers pass that body on, parse it
 * as a port, compare it, write it to a file or look just at whether it came.
 */
#include "testing/network_peers.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "testing/loopback_socket.h"

namespace quarn::test {

namespace {

constexpr std::chrono::seconds kIoLimit{30};
// Answers are small (a certificate, a log, an object of a few MiB); more is a fault.
constexpr size_t kMaxAnswerBytes = 64u << 20;

// Takes one to five decimal digits and nothing else, so a sign, a space or a trailing newline
// gives null. The length limit keeps the value at 99999 or less, so it cannot overflow before the
// range check: "65536" is refused, "08080" gives 8080.
std::optional<uint16_t> ParsePort(std::string_view text) {
  unsigned long value = 0;
  if (text.empty() || text.size() > 5)
    return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value == 0 || value > 65535)
    return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

std::optional<NetworkPeers> NetworkPeers::FromEnvironment() {
  const char* url = std::getenv("QUARN_WINDOWS_PEERS");
  constexpr std::string_view kPrefix = "http://127.0.0.1:";
  // substr stops at the end of a shorter string, so a URL shorter than the prefix compares unequal
  // instead of reading past its end.
  if (!url || std::string_view(url).substr(0, kPrefix.size()) != kPrefix)
    return std::nullopt;
  std::string_view port(url);
  port.remove_prefix(kPrefix.size());
  while (!port.empty() && (port.back() == '/' || port.back() == '\n' || port.back() == '\r'))
    port.remove_suffix(1);
  const std::optional<uint16_t> parsed = ParsePort(port);
  if (!parsed || !InitSockets())
    return std::nullopt;
  return NetworkPeers(*parsed);
}

std::optional<std::string> NetworkPeers::Call(const char* method, const std::string& target) const {
  const SocketHandle socket = ConnectLoopback(port_, kIoLimit);
  if (socket == kNoSocket)
    return std::nullopt;
  // HTTP/1.0: the peer closes after its answer, which ends the read below.
  const std::string request = std::string(method) + " " + target +
                              " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
  size_t sent = 0;
  // SendSome may take just a part, so the loop goes on from `sent`. A failure leaves `sent` short,
  // which skips the read loop; the empty answer then gives null below, after the socket has been
  // closed.
  while (sent < request.size()) {
    const long n = SendSome(socket, request.data() + sent, request.size() - sent);
    if (n <= 0)
      break;
    sent += static_cast<size_t>(n);
  }
  std::string answer;
  char buffer[16384];
  while (sent == request.size() && answer.size() <= kMaxAnswerBytes) {
    const long n = ReceiveSome(socket, buffer, sizeof(buffer));
    if (n <= 0)
      break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  CloseSocket(socket);
  // The order of the tests matters: compare(8, ...) throws on a string shorter than 8. An answer
  // that has the blank line and starts with "HTTP/1." is at least 11 long. Index 7, the minor
  // version, is not looked at.
  const size_t head_end = answer.find("\r\n\r\n");
  // "HTTP/1.x 200 ..."
  if (head_end == std::string::npos || answer.compare(0, 7, "HTTP/1.") != 0 ||
      answer.compare(8, 5, " 200 ") != 0) {
    return std::nullopt;
  }
  return answer.substr(head_end + 4);
}

bool NetworkPeers::WriteCaFile(const std::string& path) const {
  const std::optional<std::string> pem = Call("GET", "/ca");
  if (!pem || pem->empty())
    return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << *pem;
  // Closing flushes the buffer, so the stream state returned next also covers a write that fails
  // as late as this.
  out.close();
  return static_cast<bool>(out);
}

std::optional<uint16_t> NetworkPeers::OpenTlsFront(uint16_t upstream,
                                                   const std::string& certificate) const {
  const std::optional<std::string> port =
      Call("POST", "/relay?to=" + std::to_string(upstream) + "&cert=" + certificate);
  return port ? ParsePort(*port) : std::nullopt;
}

std::optional<std::string> NetworkPeers::ProxyUrl() const {
  const std::optional<std::string> port = Call("GET", "/proxy");
  // ParsePort serves as a check here; the URL gets the text as it was received.
  if (!port || !ParsePort(*port))
    return std::nullopt;
  return "http://127.0.0.1:" + *port;
}

std::optional<std::string> NetworkPeers::ProxyLog() const {
  return Call("GET", "/proxy-log");
}

std::optional<std::string> NetworkPeers::StorageUrl() const {
  return Call("GET", "/storage");
}

bool NetworkPeers::HoldPutChunk(int after) const {
  return Call("POST", "/storage/hold?after=" + std::to_string(after)).has_value();
}

bool NetworkPeers::PutChunkHeld() const {
  // A failed call is null and so differs from "1": it reads as not held. The body must be exactly
  // "1", without a line end.
  return Call("GET", "/storage/held") == std::optional<std::string>("1");
}

bool NetworkPeers::ReleaseHeld() const {
  return Call("POST", "/storage/release").has_value();
}

std::optional<std::string> NetworkPeers::StorageObject(const std::string& key) const {
  // Keys of the tests are plain names; anything else would need escaping here.
  for (char c : key) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (!plain)
      return std::nullopt;
  }
  return Call("GET", "/storage/object?key=" + key);
}

std::optional<std::string> NetworkPeers::StorageRequests() const {
  return Call("GET", "/storage/requests");
}

}  // namespace quarn::test
