// A stand-in update service and package server for the demo (tools/demo.sh), on 127.0.0.1
// with a port the system picks. It offers one update to every query: the installer package
// in PACKAGE_FILE as version VERSION, with the release team's members of RELEASE_JSON (what
// `quarn_release_tool sign-release` printed for that package: fileSha256, fileSize,
// releaseSignature). It holds no release key. Every answer is signed as the real service
// signs it (see chrome/installer/quarn_updater/update_signature.h), by running
// `RELEASE_TOOL sign-answer` with the answer key ANSWER_KEY_PEM under ANSWER_KEY_ID.
//
//   quarn_demo_update_service PORT_FILE PACKAGE_FILE VERSION RELEASE_JSON RELEASE_TOOL
//                             ANSWER_KEY_ID ANSWER_KEY_PEM
//
// Writes the port into PORT_FILE once it serves, prints every request it answers, and
// runs until SIGINT or SIGTERM.

#include <iostream>
#include <string>

#include "chrome/installer/quarn_updater/release_statement.h"
#include "chrome/installer/quarn_updater/update_signature.h"
#include "nlohmann/json.hpp"
#include "testing/md5_hex.h"
#include "testing/process_runner.h"
#include "testing/recording_http_server.h"
#include "testing/scoped_temp_dir.h"
#include "testing/stand_in_server.h"

namespace {

constexpr char kName[] = "[demo update service]";
constexpr char kUpdatePath[] = "/api/v1/update";
constexpr char kPackagePath[] = "/packages/quarn_demo_installer.exe";
constexpr char kReportPath[] = "/api/v1/report";

// The release team's members, checked for the form the tool prints; empty when they are
// not there.
nlohmann::ordered_json ReleaseMembers(const std::string& release_json) {
  const nlohmann::ordered_json members =
      nlohmann::ordered_json::parse(release_json, nullptr, false);
  if (!members.is_object() || !members.contains("fileSha256") ||
      !members["fileSha256"].is_string() || !members.contains("fileSize") ||
      !members["fileSize"].is_number_unsigned() || !members.contains(kReleaseSignatureMember) ||
      !members[kReleaseSignatureMember].is_string()) {
    return {};
  }
  return members;
}

// The signature header value for the answer in `body_file` to `target`, from the release
// tool; empty, with the tool's message printed, when it failed.
std::string SignAnswer(const std::string& tool,
                       const std::string& key_id,
                       const std::string& key_file,
                       const std::string& target,
                       const std::string& body_file) {
  quarn::test::ProcessOptions options;
  options.argv = {tool,   "sign-answer", "--key", key_file, "--key-id",
                  key_id, "--target",    target,  body_file};
  options.timeout = std::chrono::seconds(10);
  const quarn::test::ProcessResult result = quarn::test::RunProcess(options);
  std::string value = result.standard_output;
  if (!value.empty() && value.back() == '\n')
    value.pop_back();
  if (!result.started || result.exit_code != 0 || value.empty()) {
    std::cerr << kName << " sign-answer failed: " << result.standard_error << std::endl;
    return {};
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::cerr << "usage: " << argv[0]
              << " PORT_FILE PACKAGE_FILE VERSION RELEASE_JSON RELEASE_TOOL ANSWER_KEY_ID "
                 "ANSWER_KEY_PEM\n";
    return 2;
  }
  const std::string port_file = argv[1];
  const std::string package = quarn::test::ReadFileToString(argv[2]);
  const std::string version = argv[3];
  const nlohmann::ordered_json release = ReleaseMembers(quarn::test::ReadFileToString(argv[4]));
  const std::string tool = argv[5];
  const std::string key_id = argv[6];
  const std::string key_file = argv[7];
  if (package.empty() || release.empty()) {
    std::cerr << kName << " no package in " << argv[2] << " or no release members in " << argv[4]
              << "\n";
    return 1;
  }
  quarn::test::BlockStopSignals();

  quarn::test::RecordingHttpServer server;
  if (!server.ok()) {
    std::cerr << kName << " could not start\n";
    return 1;
  }
  // Every query gets the same answer: its bytes go to a file once, for the tool to sign.
  nlohmann::ordered_json offer = {{"hasUpdate", true},
                                  {"policyId", "demo-policy-7"},
                                  {"targetVersionCode", version},
                                  {"downloadUrl", server.Url(kPackagePath)},
                                  {"fileMd5", quarn::test::Md5Hex(package)},
                                  {"reportUrl", server.Url(kReportPath)}};
  offer.update(release);
  const std::string answer = offer.dump();
  const quarn::test::ScopedTempDir answer_dir;
  const std::string answer_file = answer_dir.Append("answer.json");
  if (answer_dir.path().empty() || !quarn::test::WriteStringToFile(answer_file, answer)) {
    std::cerr << kName << " could not write the answer for signing\n";
    return 1;
  }
  std::cout << kName << " offers " << answer << std::endl;

  server.SetHandler([&](const quarn::test::RecordedRequest& request) {
    quarn::test::ScriptedReply reply;
    const std::string path = request.target.substr(0, request.target.find('?'));
    if (request.method == "GET" && path == kUpdatePath) {
      const std::string signature = SignAnswer(tool, key_id, key_file, request.target, answer_file);
      if (signature.empty()) {
        reply.status = 500;
      } else {
        reply.headers = {{"Content-Type", "application/json"}, {kAnswerSignatureHeader, signature}};
        reply.body = answer;
      }
    } else if (request.method == "GET" && path == kPackagePath) {
      reply.body = package;
    } else if (request.method == "POST" && path == kReportPath) {
      // What became of the offer: the release team's view of a rollout.
      std::cout << kName << " install report: " << request.body << std::endl;
      reply.status = 200;
    } else {
      reply.status = 404;
    }
    std::cout << kName << " " << request.method << " " << request.target << " -> " << reply.status
              << std::endl;
    return reply;
  });

  const int exit_code = quarn::test::ServeUntilStopped(server, port_file, kName);
  if (exit_code == 0)
    std::cout << kName << " stopped" << std::endl;
  return exit_code;
}
