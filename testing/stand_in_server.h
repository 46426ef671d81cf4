#ifndef TESTING_STAND_IN_SERVER_H_
#define TESTING_STAND_IN_SERVER_H_

#include <string>

#include "testing/recording_http_server.h"

namespace quarn::test {

// For the programs that stand in for a server outside the tests (the demo's update service,
// the examples' server), which a script starts and later stops with SIGINT or SIGTERM.

// Blocks SIGINT and SIGTERM for the calling thread and the threads it starts afterwards: call
// it before the server starts its threads, so that none of them receives the signal instead
// of ServeUntilStopped.
void BlockStopSignals();

// Writes the server's port into `port_file` (whole, through a temporary file and a rename, so
// the script never reads half of it), prints "<name> serving on <url>" and waits for SIGINT
// or SIGTERM. Returns the program's exit code: 0, or 1 when the port file cannot be written.
int ServeUntilStopped(const RecordingHttpServer& server,
                      const std::string& port_file,
                      const std::string& name);

}  // namespace quarn::test

#endif  // TESTING_STAND_IN_SERVER_H_
