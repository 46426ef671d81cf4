#ifndef HTTPCLIENT_IMPLEMENT_ENGINE_COOKIEJAR_H_
#define HTTPCLIENT_IMPLEMENT_ENGINE_COOKIEJAR_H_

#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <string>

#include "HttpClient/implement/engine/CurlHandle.h"

// The cookie file every request reads and writes: "cookie" in the current directory.
const char* CookieFilePath();

// The process's one cookie jar: the cookie data of the share handle that every handle of the
// library uses, so concurrent requests add to the same jar and none loses another's cookies.
// It is loaded from the cookie file at first use and written back whole, by the library
// itself, through a temporary file renamed over the old one (owner-only, never through a
// link planted at the path). libcurl's own jar writer is never used.
//
// Thread-safe; `mutex_` is taken after any lock of the callers and before the share's own
// cookie lock.
class CookieJar {
 public:
  // `share` must hold cookie data and outlive the jar.
  explicit CookieJar(CURLSH* share);
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  // Reads the cookie file into the jar unless that was done already. A missing file is an
  // empty jar; a file that cannot be read (or a link in its place) is logged and skipped.
  void LoadOnce();
  // Writes the jar to the cookie file when its cookies differ from those last read or
  // written. Does nothing before the jar was loaded. False when the write failed (logged).
  bool Save();

  // Tests run in directories of their own: forgets every cookie and that the file was read,
  // so that the next use reads the cookie file of the current directory.
  void ResetForTesting();

 private:
  // The jar's cookies in the cookie file's line format, one per line.
  std::string CookieLinesLocked();

  std::mutex mutex_;
  CurlHandle handle_;                // guarded by mutex_; only reads and fills the shared jar
  std::atomic<bool> loaded_{false};  // written under mutex_
  std::string saved_;                // guarded by mutex_: the lines last read or written
};

#endif  // HTTPCLIENT_IMPLEMENT_ENGINE_COOKIEJAR_H_
