#ifndef HTTPCLIENT_HTTPINIT_H_
#define HTTPCLIENT_HTTPINIT_H_

#include <string>

#include "HttpClient/HttpExport.h"
#include "HttpClient/HttpTypes.h"

// The library's start, stop and settings. Every member may be called from any thread.
//
// What needs InitHttp: asynchronous requests (refused with -1 before it), downloads
// (InitDownload or InitAll; HttpNotInit before), uploads (InitUpload or InitAll) and every
// completion callback (the notification thread that runs them starts here). Synchronous
// requests work without it; only their log lines are lost while no sink is set.
class HTTPCLIENT_EXPORT HttpInit {
 public:
  // Starts the notification and reap threads (once) and the managers that `type` names.
  // `globalCallback` receives every completion that has no callback of its own; an empty
  // one is allowed. A null `log` keeps the current log sink.
  //
  // May be called again: the global callback is replaced, a non-null `log` replaces the
  // sink, and managers named by the new `type` that do not run yet are started.
  // The sink is called on whichever thread logs (callers' threads, the library's workers,
  // download and upload threads), possibly on several at once, and sometimes while the
  // library holds a lock: it must be thread-safe, return quickly and never call back into
  // the library. Messages may hold request URLs in full (query string, and user name and
  // password when the URL carries them); upload tokens never appear.
  static void InitHttp(HttpCallback globalCallback, HttpLogFunc log, HttpInitType type);
  // Same, with a callable log sink; an empty one clears it.
  static void InitHttp(HttpCallback globalCallback, HttpLogCallback log, HttpInitType type);
  // Stops the managers of the last InitHttp, waits for the asynchronous requests still in
  // flight (each ends within its own limits), delivers or drops the completions still
  // queued, joins the notification and reap threads and writes the cookie jar to the file
  // "cookie" in the current directory. A later InitHttp starts afresh.
  // Open connections stay open for later requests.
  // Call it before the program ends when its completions or the cookies of its last
  // requests matter; it is not needed for a clean end: a program that returns from main or
  // calls exit without it ends with its own exit code, without a crash and within a few
  // seconds: transfers still running are ended (their completions may not be delivered; a
  // download keeps its resume state and continues in a later run), the cookie jar is
  // written and the connections are closed.
  // Must not be called from a completion callback.
  static void UnInit();
  // Proxy for every later request ("host:port"); an empty host or port removes it.
  // It applies to requests, downloads and uploads whose transfer starts afterwards. `host`
  // may name the proxy's protocol ("http://" is assumed; "https://", "socks5h://" and the
  // other schemes that libcurl knows work too). While no proxy is set, libcurl's proxy
  // environment variables are honoured: http_proxy, https_proxy, all_proxy and no_proxy
  // (also in upper case, except http_proxy).
  static void SetProxy(const std::string& host, const std::string& port);
  // CA bundle (a PEM file) that verifies TLS peers of every request made afterwards, and of
  // downloads and uploads that name no certPath of their own. Empty (the default) means the
  // system's CA store. Peers and host names are always verified; there is no switch that
  // turns verification off.
  static void SetCaFile(const std::string& caFile);
};

#endif  // HTTPCLIENT_HTTPINIT_H_
