#include "testing/stand_in_server.h"

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>

namespace quarn::test {
namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

void BlockStopSignals() {
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int ServeUntilStopped(const RecordingHttpServer& server,
                      const std::string& port_file,
                      const std::string& name) {
  const std::string temp = port_file + ".tmp";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the rename.
  std::ofstream(temp) << server.port() << "\n";
  if (std::rename(temp.c_str(), port_file.c_str()) != 0) {
    std::cerr << name << " could not write " << port_file << "\n";
    return 1;
  }
  std::cout << name << " serving on " << server.Url() << std::endl;
  const sigset_t signals = StopSignals();
  int signal_number = 0;
  // Also takes a signal that is already pending. This relies on BlockStopSignals: unblocked, the
  // signal's default action would end the process without exit code 0.
  sigwait(&signals, &signal_number);
  return 0;
}

}  // namespace quarn::test
