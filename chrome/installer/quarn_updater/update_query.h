#ifndef CHROME_INSTALLER_QUARN_UPDATER_UPDATE_QUERY_H_
#define CHROME_INSTALLER_QUARN_UPDATER_UPDATE_QUERY_H_

#include <cstddef>
#include <map>
#include <string>

// The update details of one query: at most the keys "downloadUrl" and "fileMd5". Empty
// means that no update is offered. Readers look keys up so that a missing one reads as "".
using UpdateInfo = std::map<std::string, std::string>;

// The largest update answer body that is read; a longer one is refused.
inline constexpr size_t kMaxAnswerBytes = 1024 * 1024;

// One question to the update service: a GET whose parameters travel in the query string,
// answered by a JSON object. Main thread only; CheckForUpdate needs the HTTP client library
// initialised (HttpInit::InitHttp) and blocks until the answer is in.
class UpdateQuery {
 public:
  // Asks the service compiled into the build (kUpdateEndpointUrl). Reads the stored policy
  // id and the device MAC address now, so an id written by this run's answer is sent only
  // by the next run. Logs "Device Mac:".
  UpdateQuery(const std::string& app_key,
              const std::string& version_code,
              const std::string& user_dir);
  // Same, against `endpoint` (scheme, host and path, no query). Only the run sequence's
  // internal form and tests pass their own; nothing read at run time may reach it.
  UpdateQuery(const std::string& app_key,
              const std::string& version_code,
              const std::string& user_dir,
              const std::string& endpoint);

  UpdateQuery(const UpdateQuery&) = delete;
  UpdateQuery& operator=(const UpdateQuery&) = delete;

  // One complete query. Starts from empty details; every failure (no answer, a status
  // other than 200, a body over kMaxAnswerBytes, an unusable body) leaves them empty and is
  // logged. Text from the answer reaches the log only through base::EscapeForLog.
  void CheckForUpdate();

  // A copy of the details of the last query.
  UpdateInfo GetUpdateInfo() const;

  // The endpoint, "?", and every parameter as escaped key "=" escaped value, in ascending
  // key order, joined by "&".
  std::string BuildRequestUrl() const;

  // Reads the body of a 200 answer into the details and stores a policy id it carries.
  void ParseResponse(const std::string& body);

  // Percent-escapes every byte outside letters, digits and ! ( ) * , - . / : _ ~ as "%XY"
  // with upper-case hex. "%" is always escaped, so escaped input is escaped again; a space
  // becomes %20, never "+".
  static std::string UrlEscape(const std::string& text);

 private:
  std::string app_key_;
  // Iterated in ascending byte-wise key order, which fixes the order in the URL.
  std::map<std::string, std::string> parameters_;
  UpdateInfo details_;
  std::string user_dir_;
  std::string endpoint_;
};

#endif  // CHROME_INSTALLER_QUARN_UPDATER_UPDATE_QUERY_H_
