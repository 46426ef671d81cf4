/*
 * Turns one command line into a new key file, a public key or a signature. RunReleaseTool finds
 * the command's row in kCommands, has ParseCommandLine check the remaining arguments against that
 * row's syntax, then calls the row's function, which returns an Outcome. The command functions
 * depend on that order: they read required options with at() and the operand with operands[0],
 * without checking again. They never touch the streams; RunReleaseTool prints either the output or
 * the error, so a failed command puts nothing on standard output.
 */
#include "chrome/installer/quarn_release_tool/release_tool.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "base/logging/log_escape.h"
#include "chrome/installer/quarn_release_tool/signing_key.h"
#include "chrome/installer/quarn_release_tool/tool_files.h"
#include "chrome/installer/quarn_updater/release_statement.h"
#include "chrome/installer/quarn_updater/update_signature.h"

const char kReleaseToolUsage[] =
    "usage:\n"
    "  quarn_release_tool keygen PRIVATE_KEY_FILE\n"
    "  quarn_release_tool public-key PRIVATE_KEY_FILE\n"
    "  quarn_release_tool sign-release --key FILE --key-id ID --app-key APP --version V\n"
    "                                  [--rollback] PACKAGE\n"
    "  quarn_release_tool sign-answer --key FILE --key-id ID --target TARGET BODY_FILE\n"
    "\n"
    "keygen       makes a new ECDSA P-256 key in PRIVATE_KEY_FILE (PKCS#8 PEM, mode 0600;\n"
    "             never over an existing file or a link) and prints its public key\n"
    "public-key   prints the public key of PRIVATE_KEY_FILE\n"
    "sign-release signs the release statement of PACKAGE for the app key APP and the\n"
    "             version V (--rollback: it may replace a newer or the same version) and\n"
    "             prints the answer members\n"
    "             {\"fileSha256\":\"...\",\"fileSize\":N,\"releaseSignature\":\"ID:...\"}\n"
    "sign-answer  prints the Quarn-Update-Signature header value (ID:SIGNATURE) of the\n"
    "             answer BODY_FILE to the request target TARGET (path and query)\n"
    "\n"
    "A public key is printed as the hex of its DER SubjectPublicKeyInfo, the form of the\n"
    "build's key lists (UPDATE_SERVICE_PUBLIC_KEYS, RELEASE_PUBLIC_KEYS: ID=HEX;...). A key id\n"
    "is 1 to 32 of A-Z a-z 0-9 . _ -. Options take their value as the next argument or after\n"
    "'='. Exit codes: 0 done, 1 the crypto library failed, 2 bad input.\n";

namespace {

// Far more than a PEM key needs; a larger "key file" is something else.
constexpr size_t kMaxKeyFileSize = 64 * 1024;
// Update answers are small JSON objects.
constexpr size_t kMaxAnswerBodySize = 16 * 1024 * 1024;

constexpr char kPrefix[] = "quarn_release_tool: ";

// The command line of one command: options with a value, switches, and the rest.
struct CommandLine {
  // Keyed by the option name without "--". After a successful parse without help, every value
  // option of the command's syntax has an entry here, though its text may be empty.
  std::map<std::string, std::string> values;
  std::set<std::string> switches;
  std::vector<std::string> operands;
  // Set when parsing stopped at a help option. The other members may then be incomplete, so this
  // is tested before the command runs.
  bool help = false;
};

// What one command accepts: every value option is required, every switch is optional, and exactly
// one operand must be given.
struct CommandSyntax {
  const char* name;
  std::vector<std::string> value_options;  // without the leading "--"
  std::vector<std::string> switch_options;
  const char* operand;  // the one operand's name in messages
};

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Reads `args` (after the command) as `syntax` says. False, with the reason in `error`, for
// an unknown or repeated option, an option without its value, or not exactly one operand.
bool ParseCommandLine(const CommandSyntax& syntax,
                      const std::vector<std::string>& args,
                      CommandLine* command_line,
                      std::string* error) {
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is shorter than two characters and so counts as an operand. After "--" everything
    // does, which lets a file whose name starts with a dash be passed.
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      command_line->operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    // Returns before the checks for missing options and operands, so "sign-release --help" works
    // by itself. A mistake in an earlier argument is still reported first, and a "--help" that
    // follows an option awaiting its value is taken as that value.
    if (arg == "--help" || arg == "-h") {
      command_line->help = true;
      return true;
    }
    // Splits at the first '=' only: "--app-key=a=b" gives the name "--app-key" and the value
    // "a=b". Without '=', find returns npos and substr takes the whole argument.
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    // A name without the two dashes, such as "-k", becomes an empty option, which no syntax lists,
    // so it ends in the unknown-option error below.
    const std::string option =
        name.size() > 2 && name.compare(0, 2, "--") == 0 ? name.substr(2) : std::string();
    if (Contains(syntax.value_options, option)) {
      if (command_line->values.count(option) != 0) {
        *error = name + " is given twice";
        return false;
      }
      // "--version=" stores an empty value and still counts as given; judging the value is left to
      // the command.
      if (equals != std::string::npos) {
        command_line->values[option] = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        // Takes the next argument whatever it looks like, even with a leading dash, and advances i
        // so that the loop doesn't read it again as an option or operand.
        command_line->values[option] = args[++i];
      } else {
        *error = name + " needs a value";
        return false;
      }
    } else if (Contains(syntax.switch_options, option)) {
      if (equals != std::string::npos) {
        *error = name + " takes no value";
        return false;
      }
      // insert reports false in second when the switch is already in the set, which is how a
      // repeat is noticed.
      if (!command_line->switches.insert(option).second) {
        *error = name + " is given twice";
        return false;
      }
    } else {
      *error = std::string(syntax.name) + " has no option " + base::EscapeForLog(name);
      return false;
    }
  }
  // Runs after the loop because options may come in any order, also after the operand. The at()
  // calls in the command functions rely on this check.
  for (const std::string& option : syntax.value_options) {
    if (command_line->values.count(option) == 0) {
      *error = std::string(syntax.name) + " needs --" + option;
      return false;
    }
  }
  if (command_line->operands.empty()) {
    *error = std::string(syntax.name) + " needs " + syntax.operand;
    return false;
  }
  if (command_line->operands.size() > 1) {
    *error = std::string(syntax.name) + " takes one " + syntax.operand + ", not " +
             std::to_string(command_line->operands.size()) + " arguments";
    return false;
  }
  return true;
}

// The tool's answer to one command: its exit code, and the line it prints when it succeeded.
struct Outcome {
  int exit_code = kReleaseToolOk;
  std::string output;
  std::string error;
};

// Also used when a file cannot be read or written, so those failures exit with the bad-input code
// and not with that of a crypto failure.
Outcome BadInput(std::string error) {
  return {kReleaseToolBadInput, "", std::move(error)};
}

Outcome LibraryFailed(std::string what) {
  return {kReleaseToolFailed, "", "the crypto library failed to " + std::move(what)};
}

Outcome Success(std::string line) {
  return {kReleaseToolOk, std::move(line) + "\n", ""};
}

// Returns nullopt with the reason in `error`. A parse failure gets the path put in front here,
// while a read failure keeps the message ReadWholeFile wrote.
std::optional<SigningKey> LoadKey(const std::string& path, std::string* error) {
  std::string pem;
  if (!ReadWholeFile(path, kMaxKeyFileSize, &pem, error))
    return std::nullopt;
  std::string why;
  std::optional<SigningKey> key = SigningKey::FromPem(pem, &why);
  if (!key)
    *error = path + ": " + why;
  return key;
}

// Must pass before an id is used: the id is printed in front of the ':' that separates it from the
// signature, and sign-release puts it into JSON without escaping. The message escapes it, since a
// refused id can hold any bytes.
bool CheckKeyId(const std::string& id, std::string* error) {
  if (IsValidKeyId(id))
    return true;
  *error = "the key id \"" + base::EscapeForLog(id) + "\" is not 1 to 32 of A-Z a-z 0-9 . _ -";
  return false;
}

// The request line's form of a target: a path, maybe with a query; nothing that would end
// or split the line.
bool IsRequestTarget(std::string_view target) {
  // Accepts the bytes 0x21 to 0x7E, so "/a?b=1" passes and "/a b" does not. Bytes from 0x80 up
  // fail whether char is signed (they are negative) or unsigned (they are above 0x7F).
  return !target.empty() && target.front() == '/' &&
         std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

Outcome Keygen(const CommandLine& command_line) {
  const std::string& path = command_line.operands[0];
  std::optional<SigningKey> key = SigningKey::Generate();
  if (!key)
    return LibraryFailed("make a key");
  // Both encodings are made before the file is written, so a failure here leaves no key file
  // behind.
  const std::string public_key = key->PublicKeyHex();
  const std::string pem = key->PrivateKeyPem();
  if (public_key.empty() || pem.empty())
    return LibraryFailed("encode the key");
  std::string error;
  // The public key is returned for printing only after the private key was written, so a key that
  // is printed has its private half on disk.
  if (!WriteNewPrivateFile(path, pem, &error))
    return BadInput(error);
  return Success(public_key);
}

Outcome PublicKey(const CommandLine& command_line) {
  std::string error;
  const std::optional<SigningKey> key = LoadKey(command_line.operands[0], &error);
  if (!key)
    return BadInput(error);
  const std::string public_key = key->PublicKeyHex();
  if (public_key.empty())
    return LibraryFailed("encode the public key");
  return Success(public_key);
}

Outcome SignRelease(const CommandLine& command_line) {
  const std::string& key_id = command_line.values.at("key-id");
  const std::string& package = command_line.operands[0];
  std::string error;
  if (!CheckKeyId(key_id, &error))
    return BadInput(error);
  ReleaseFacts facts;
  facts.app_key = command_line.values.at("app-key");
  facts.target_version = command_line.values.at("version");
  facts.rollback = command_line.switches.count("rollback") != 0;
  // The facts of the command line first, before the package is read: a digest and a size
  // that can be stated stand in for the package's.
  ReleaseFacts given = facts;
  // Set on the copy only: `facts`, which is what gets signed, never holds these placeholders. 64
  // hex digits is the length of a SHA-256 digest.
  given.file_sha256 = std::string(64, '0');
  given.file_size = 1;
  if (!CanStateRelease(given, &error))
    return BadInput("the release cannot be stated: " + error);

  const std::optional<SigningKey> key = LoadKey(command_line.values.at("key"), &error);
  if (!key)
    return BadInput(error);
  FileDigest digest;
  if (!DigestFile(package, &digest, &error))
    return BadInput(error);
  facts.file_sha256 = digest.sha256_hex;
  facts.file_size = digest.size;
  // Checked again with the real digest and size. The command line's facts already passed above, so
  // a refusal here comes from the package, and the message names it.
  if (!CanStateRelease(facts, &error))
    return BadInput(package + ": the release cannot be stated: " + error);

  // The statement is built from the same `facts` whose digest and size are printed below, so the
  // signature and the printed members describe one reading of the package.
  const std::string signature = key->SignHex(ReleaseStatement(facts));
  if (signature.empty())
    return LibraryFailed("sign the release statement");
  // Every value is hex, a decimal number or a key id: nothing to escape.
  return Success(std::string("{\"fileSha256\":\"") + facts.file_sha256 +
                 "\",\"fileSize\":" + std::to_string(facts.file_size) + ",\"" +
                 kReleaseSignatureMember + "\":\"" + key_id + ":" + signature + "\"}");
}

Outcome SignAnswer(const CommandLine& command_line) {
  const std::string& key_id = command_line.values.at("key-id");
  const std::string& target = command_line.values.at("target");
  std::string error;
  if (!CheckKeyId(key_id, &error))
    return BadInput(error);
  if (!IsRequestTarget(target)) {
    return BadInput("the target \"" + base::EscapeForLog(target) +
                    "\" is not a request target (a path and query that starts with /, without "
                    "blanks or control characters)");
  }
  const std::optional<SigningKey> key = LoadKey(command_line.values.at("key"), &error);
  if (!key)
    return BadInput(error);
  std::string body;
  if (!ReadWholeFile(command_line.operands[0], kMaxAnswerBodySize, &body, &error))
    return BadInput(error);
  // The message is built from the target as well as the body, so the target given here has to be
  // the one the answer will be served for.
  const std::string signature = key->SignHex(SignedAnswerMessage(target, body));
  if (signature.empty())
    return LibraryFailed("sign the answer");
  return Success(key_id + ":" + signature);
}

// Pairs a syntax with the function that relies on it: `run` may be called only with a command line
// parsed by this same syntax.
struct Command {
  CommandSyntax syntax;
  Outcome (*run)(const CommandLine&);
};

// The option names here must match the strings the functions pass to at() and count(). at() throws
// for a name that was never parsed, while a misspelt switch would just read as not given.
const Command kCommands[] = {
    {{"keygen", {}, {}, "PRIVATE_KEY_FILE"}, Keygen},
    {{"public-key", {}, {}, "PRIVATE_KEY_FILE"}, PublicKey},
    {{"sign-release", {"key", "key-id", "app-key", "version"}, {"rollback"}, "PACKAGE"},
     SignRelease},
    {{"sign-answer", {"key", "key-id", "target"}, {}, "BODY_FILE"}, SignAnswer},
};

}  // namespace

int RunReleaseTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    // Usage shown because the command is missing goes to `err` with the bad-input code; usage that
    // was asked for goes to `out` and counts as success.
    err << kReleaseToolUsage;
    return kReleaseToolBadInput;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    out << kReleaseToolUsage;
    return kReleaseToolOk;
  }
  // Compares the text of the names, exactly and with case; no abbreviations are accepted.
  const auto command =
      std::find_if(std::begin(kCommands), std::end(kCommands),
                   [&](const Command& known) { return args[0] == known.syntax.name; });
  if (command == std::end(kCommands)) {
    err << kPrefix << "unknown command \"" << base::EscapeForLog(args[0])
        << "\" (run quarn_release_tool --help for the usage)\n";
    return kReleaseToolBadInput;
  }
  CommandLine command_line;
  std::string error;
  // begin() + 1 is valid because empty `args` returned above; it drops the command name.
  if (!ParseCommandLine(command->syntax, std::vector<std::string>(args.begin() + 1, args.end()),
                        &command_line, &error)) {
    err << kPrefix << error << " (run quarn_release_tool --help for the usage)\n";
    return kReleaseToolBadInput;
  }
  // Has to come before run: after a help option the required values and the operand may be absent,
  // and the command functions would read them unchecked.
  if (command_line.help) {
    out << kReleaseToolUsage;
    return kReleaseToolOk;
  }
  const Outcome outcome = command->run(command_line);
  // `error` is filled only for a failed outcome and `output` only for a successful one, so exactly
  // one of them is printed.
  if (outcome.exit_code != kReleaseToolOk) {
    err << kPrefix << outcome.error << "\n";
    return outcome.exit_code;
  }
  out << outcome.output;
  return kReleaseToolOk;
}
