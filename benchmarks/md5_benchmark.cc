// Throughput of our MD5 against OpenSSL's over the same 256 MiB buffer, in one run so that
// both see the same machine state. Prints both rates and ours / OpenSSL's.

#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/Hex.h"
#include "common/Md5.h"

namespace {

// The shift is done in size_t: 256 * 1,048,576 = 268,435,456 bytes, and shifting right by 20 gives
// back the 256 that is printed at the end.
constexpr size_t kBufferSize = size_t{256} << 20;
constexpr int kRounds = 3;  // best of three, each over the whole buffer

using Clock = std::chrono::steady_clock;

// Valid only for a span that covers one pass over the whole buffer: 0.5 s gives 256 / 0.5 = 512
// MiB/s.
double MiBPerSecond(Clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  return static_cast<double>(kBufferSize) / (1024.0 * 1024.0) / seconds;
}

}  // namespace

int main() {
  std::vector<uint8_t> buffer(kBufferSize);
  // A fixed seed gives the same bytes in every run. The arithmetic wraps modulo 2^32, and the top
  // byte is taken because the low bits of such a generator repeat after short cycles.
  uint32_t seed = 0x12345678u;
  for (uint8_t& byte : buffer) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(seed >> 24);
  }

  double ours_best = 0;
  double openssl_best = 0;
  std::string ours_hex;
  std::string openssl_hex;
  for (int round = 0; round < kRounds; ++round) {
    Clock::time_point start = Clock::now();
    Md5 md5;
    md5.Update(buffer.data(), buffer.size());
    // HexDigest stays inside the timed span so that finishing the hash is counted, as it is within
    // EVP_Digest.
    ours_hex = md5.HexDigest();
    const double ours = MiBPerSecond(Clock::now() - start);

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    start = Clock::now();
    if (EVP_Digest(buffer.data(), buffer.size(), digest, &digest_size, EVP_md5(), nullptr) != 1) {
      std::fprintf(stderr, "EVP_Digest(MD5) failed\n");
      return 1;
    }
    const double openssl = MiBPerSecond(Clock::now() - start);
    openssl_hex = HexEncode(digest, digest_size);

    if (ours > ours_best)
      ours_best = ours;
    if (openssl > openssl_best)
      openssl_best = openssl;
  }

  // Rates are printed only if both digests of the last round agree; a fast but wrong hash ends
  // with exit code 1.
  if (ours_hex != openssl_hex) {
    std::fprintf(stderr, "digests differ: ours %s, OpenSSL %s\n", ours_hex.c_str(),
                 openssl_hex.c_str());
    return 1;
  }
  std::printf("MD5 over %zu MiB (best of %d)\n", kBufferSize >> 20, kRounds);
  std::printf("ours:    %8.1f MiB/s\n", ours_best);
  std::printf("OpenSSL: %8.1f MiB/s\n", openssl_best);
  std::printf("ratio:   %8.3f\n", ours_best / openssl_best);
  return 0;
}
