#ifndef CHROME_INSTALLER_QUARN_RELEASE_TOOL_RELEASE_TOOL_H_
#define CHROME_INSTALLER_QUARN_RELEASE_TOOL_RELEASE_TOOL_H_

// quarn_release_tool: the release team's keys and signatures, in the exact forms the updater
// checks (release_statement.h, update_signature.h). The release key signs release statements
// once per release, on a machine that serves nothing; the update service's key signs its
// answers. The tool prints public keys and signatures only: private key bytes go to the key
// file that keygen makes and nowhere else.

#include <ostream>
#include <string>
#include <vector>

inline constexpr int kReleaseToolOk = 0;
// The crypto library failed (nothing the input could change).
inline constexpr int kReleaseToolFailed = 1;
// Bad input: the command line, a file, a key or a fact. Also "no arguments".
inline constexpr int kReleaseToolBadInput = 2;

// The usage text that --help prints.
extern const char kReleaseToolUsage[];

// Runs one command of the tool. `args` are the arguments after the program's name. The
// command's result goes to `out` as one line, and only when the command succeeded; messages
// go to `err`. Returns the exit code. Writes no file but the key file of keygen.
int RunReleaseTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

#endif  // CHROME_INSTALLER_QUARN_RELEASE_TOOL_RELEASE_TOOL_H_
