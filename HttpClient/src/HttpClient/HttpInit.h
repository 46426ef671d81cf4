#ifndef HTTPCLIENT_HTTPINIT_H_
#define HTTPCLIENT_HTTPINIT_H_

#include <string>

#include "HttpClient/HttpExport.h"
#include "HttpClient/HttpTypes.h"

class HTTPCLIENT_EXPORT HttpInit {
 public:
  // Starts the notification and reap threads (once) and the managers that `type` names.
  // `globalCallback` receives every completion that has no callback of its own; an empty
  // one is allowed. A null `log` keeps the current log sink.
  static void InitHttp(HttpCallback globalCallback, HttpLogFunc log, HttpInitType type);
  // Same, with a callable log sink; an empty one clears it.
  static void InitHttp(HttpCallback globalCallback, HttpLogCallback log, HttpInitType type);
  // Stops the managers of the last InitHttp and joins every library thread, waiting for
  // asynchronous requests still in flight. Must not be called from a completion callback.
  static void UnInit();
  // Proxy for every later request ("host:port"); an empty host or port removes it.
  static void SetProxy(const std::string& host, const std::string& port);
  // CA bundle that verifies TLS peers of requests other than downloads (which carry their
  // own certPath). Empty (the default) means the system's CA store.
  static void SetCaFile(const std::string& caFile);
};

#endif  // HTTPCLIENT_HTTPINIT_H_
