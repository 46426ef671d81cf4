// A stand-in update service and package server for the demo (tools/demo.sh), on 127.0.0.1
// with a port the system picks. It offers one update to every query: a small installer
// package that prints the arguments it was started with and exits with 0.
//
//   quarn_demo_update_service PORT_FILE
//
// Writes the port into PORT_FILE once it serves, prints every request it answers, and
// runs until SIGINT or SIGTERM.

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "base/md5.h"
#include "testing/recording_http_server.h"

namespace {

constexpr char kPackagePath[] = "/packages/quarn_demo_installer.exe";

const std::string kPackage =
    "#!/bin/sh\n"
    "echo \"[demo installer] started with: $*\"\n"
    "exit 0\n";

std::string Md5Hex(const std::string& content) {
  base::Md5 md5;
  md5.Update(content.data(), content.size());
  return base::Md5ToHex(md5.Finish());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " PORT_FILE\n";
    return 2;
  }
  // Taken by sigwait below; blocked before the server starts its threads so that none of
  // them receives the signal instead.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  quarn::test::RecordingHttpServer server;
  if (!server.ok()) {
    std::cerr << "[demo update service] could not start\n";
    return 1;
  }
  const std::string answer =
      "{\"hasUpdate\":true,\"policyId\":\"demo-policy-7\","
      "\"targetVersionCode\":\"2.0.0\",\"downloadUrl\":\"" +
      server.Url(kPackagePath) + "\",\"fileMd5\":\"" + Md5Hex(kPackage) + "\"}";
  server.SetHandler([&](const quarn::test::RecordedRequest& request) {
    quarn::test::ScriptedReply reply;
    std::string path = request.target.substr(0, request.target.find('?'));
    if (request.method == "GET" && path == "/api/v1/update") {
      reply.headers = {{"Content-Type", "application/json"}};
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

  {
    const std::string temp = std::string(argv[1]) + ".tmp";
    std::ofstream(temp) << server.port() << "\n";
    // Appears whole: the reader never sees a half-written port.
    if (std::rename(temp.c_str(), argv[1]) != 0) {
      std::cerr << "[demo update service] could not write " << argv[1] << "\n";
      return 1;
    }
  }
  std::cout << "[demo update service] serving on " << server.Url() << std::endl;
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  std::cout << "[demo update service] stopped" << std::endl;
  return 0;
}
