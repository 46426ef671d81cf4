// A stand-in for the browser's notification pipe, for the demo (tools/demo.sh): listens
// where the updater looks for the pipe, takes one connection, and prints what arrived.
//
//   quarn_demo_pipe_listener READY_FILE [SECONDS]
//
// Creates READY_FILE once it listens. Exits 0 after one connection, 1 when none came
// within SECONDS (default 120).

#include <chrono>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <string>

#include "chrome/installer/quarn_updater/namedpipe_client.h"
#include "testing/pipe_server.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: " << argv[0] << " READY_FILE [SECONDS]\n";
    return 2;
  }
  const int seconds = argc == 3 ? std::stoi(argv[2]) : 120;
  const std::string path = NamedPipeClient::PipePath(kBrowserPipeName);
  quarn::test::PipeServer server(path);
  if (!server.listening()) {
    std::cerr << "[demo pipe listener] can not listen at " << path << "\n";
    return 1;
  }
  std::ofstream(argv[1]) << path << "\n";
  std::cout << "[demo pipe listener] listening at " << path << std::endl;

  auto connections = server.WaitForConnections(1, std::chrono::seconds(seconds));
  if (connections.empty()) {
    std::cout << "[demo pipe listener] nothing arrived within " << seconds << " s" << std::endl;
    return 1;
  }
  const std::string& bytes = connections[0].bytes;
  // The text is UTF-16LE up to the first zero code unit; the rest of the block is zeros.
  std::string text;
  size_t units = 0;
  for (; units * 2 + 1 < bytes.size(); ++units) {
    char16_t unit = static_cast<unsigned char>(bytes[units * 2]) |
                    static_cast<unsigned char>(bytes[units * 2 + 1]) << 8;
    if (unit == 0) {
      break;
    }
    text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  }
  size_t zeros = 0;
  for (size_t i = units * 2; i < bytes.size(); ++i) {
    zeros += bytes[i] == 0;
  }
  std::cout << "[demo pipe listener] received " << bytes.size() << " bytes: \"" << text << "\" as "
            << units << " UTF-16LE code units, then " << zeros << " zero bytes" << std::endl;
  return 0;
}
