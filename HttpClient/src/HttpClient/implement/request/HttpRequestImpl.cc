#include "HttpClient/implement/request/HttpRequestImpl.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "HttpClient/implement/engine/CurlGlobal.h"
#include "HttpClient/implement/engine/TransferEngine.h"
#include "HttpClient/implement/helpers/HttpLogger.h"
#include "HttpClient/implement/request/TransferError.h"

namespace {

// Appends `line`; on failure the list is kept as it was and false is returned.
bool AppendLine(curl_slist*& list, const std::string& line) {
  curl_slist* next = curl_slist_append(list, line.c_str());
  if (!next)
    return false;
  list = next;
  return true;
}

// Ends `list` with "Expect:", so that a body is sent without waiting for a 100 Continue,
// and hands it to `curl`, which owns it from then on (also on failure).
CURLcode SetHeaderLines(CurlHandle& curl, curl_slist* list) {
  const bool appended = AppendLine(list, "Expect:");
  const CURLcode rc = curl.SetHeaderList(list);
  return appended ? rc : CURLE_OUT_OF_MEMORY;
}

// libcurl's writer for the body and the header lines of a response record. Returning
// less than size * count makes libcurl abort the transfer with a write error.
size_t AppendToString(char* data, size_t size, size_t count, void* target) {
  if (!data || !target)
    return 0;
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

size_t DiscardData(char*, size_t size, size_t count, void*) {
  return size * count;
}

// A request that could not be set up ends here: the caller's LastError says why.
void SetUpFailed(CURLcode rc) {
  SetThreadError(TransferErrorInfo(rc, nullptr));
}

std::mutex g_instance_mutex;
std::shared_ptr<HttpRequestImpl> g_instance;  // guarded by g_instance_mutex

}  // namespace

std::shared_ptr<HttpRequestImpl> HttpRequestImpl::GetInstance() {
  std::lock_guard<std::mutex> lock(g_instance_mutex);
  if (!g_instance)
    g_instance.reset(new HttpRequestImpl());
  return g_instance;
}

HttpRequestImpl::HttpRequestImpl() {
  const int result = AcquireCurlGlobal();
  if (result != 0)
    HTTP_LOG(1) << "curl_global_init failed:" << curl_easy_strerror(static_cast<CURLcode>(result));
}

HttpRequestImpl::~HttpRequestImpl() {
  ReleaseCurlGlobal();
}

void HttpRequestImpl::SetProxy(const std::string& host, const std::string& port) {
  std::lock_guard<std::mutex> lock(settingsMutex_);
  if (host.empty() || port.empty())
    proxy_.clear();
  else
    proxy_ = host + ":" + port;
}

std::string HttpRequestImpl::GetProxy() const {
  std::lock_guard<std::mutex> lock(settingsMutex_);
  return proxy_;
}

void HttpRequestImpl::SetCaFile(const std::string& caFile) {
  std::lock_guard<std::mutex> lock(settingsMutex_);
  caFile_ = caFile;
}

std::string HttpRequestImpl::GetCaFile() const {
  std::lock_guard<std::mutex> lock(settingsMutex_);
  return caFile_;
}

CurlHandle HttpRequestImpl::InitCurl(const std::string& url,
                                     int32_t connectTimeout,
                                     HttpResponseInfoTag* response,
                                     RunsOn runsOn) {
  TransferEngine& engine = TransferEngine::Get();
  // Once the process is ending no handle is made: libcurl's TLS library may be gone.
  CurlHandle curl;
  if (!engine.IsShutDown())
    curl = engine.TakeHandle(runsOn);
  if (!curl) {
    // The caller logs this one (every caller logs a set-up that gave no handle): one line, not
    // a second one here.
    SetThreadError({HttpErrorOther, "no transfer handle: out of memory or the process is ending"});
    return {};
  }
  // The options go in a fixed order; the first one that fails names itself in the log and
  // the handle is released.
  CURLcode rc = CURLE_OK;
  const char* failure = nullptr;
  const auto set = [&](const char* text, CURLoption option, auto value) {
    if (failure)
      return;
    rc = curl.Set(option, value);
    if (rc != CURLE_OK)
      failure = text;
  };

  set("failed to set URL:", CURLOPT_URL, url.c_str());
  if (!failure) {
    rc = curl.EnableErrorBuffer();
    if (rc != CURLE_OK)
      failure = "failed to set error buffer:";
  }
  // Only the web's own schemes, for the first request and for every redirect: a URL or a
  // Location naming another scheme (file, gopher, ...) fails instead of reaching it.
  set("failed to set URL:", CURLOPT_PROTOCOLS_STR, "http,https");
  set("failed to set URL:", CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  const std::string proxy = GetProxy();
  if (!failure && !proxy.empty()) {
    const CURLcode proxyRc = curl.Set(CURLOPT_PROXY, proxy.c_str());
    if (proxyRc != CURLE_OK)  // the request goes out without the proxy
      HTTP_LOG(1) << "failde to set proxy:" << curl_easy_strerror(proxyRc);
  }
  set("failed to set http version:", CURLOPT_HTTP_VERSION,
      static_cast<long>(CURL_HTTP_VERSION_1_1));
  set("failed to set read timeout:", CURLOPT_TIMEOUT, 60L);
  set("failed to set connect timeout:", CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout));
  // Time-outs by signal would hit whatever thread runs.
  set("failed to set nosignal:", CURLOPT_NOSIGNAL, 1L);
  set("failed to set redirect option:", CURLOPT_FOLLOWLOCATION, 1L);
  set("failed to set redirect option:", CURLOPT_MAXREDIRS, kMaxRedirects);
  if (response) {
    set("failed to set writer:", CURLOPT_WRITEFUNCTION, AppendToString);
    set("failed to set write data:", CURLOPT_WRITEDATA, &response->body);
    set("failed to set writer:", CURLOPT_HEADERFUNCTION, AppendToString);
    set("failed to set write data:", CURLOPT_HEADERDATA, &response->header);
  } else if (!failure) {
    curl.Set(CURLOPT_WRITEFUNCTION, DiscardData);
  }
  set("failed to set read function:", CURLOPT_READFUNCTION, nullptr);
  set("failed to set write data:", CURLOPT_READDATA, nullptr);
  // TLS peers and host names are verified (libcurl's defaults, stated here so that no
  // later edit turns them off by accident): against the caller's CA file when one is
  // set, else against the system store.
  set("set ssl failed:", CURLOPT_SSL_VERIFYHOST, 2L);
  set("set ssl failed:", CURLOPT_SSL_VERIFYPEER, 1L);
  // Windows' TLS checks revocation whenever it verifies a peer. Best effort still refuses a
  // revoked certificate but lets one pass whose revocation servers cannot be reached, as
  // behind many company proxies; other TLS libraries ignore the bit.
  set("set ssl failed:", CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  const std::string caFile = GetCaFile();
  if (!caFile.empty())
    set("set ssl failed:", CURLOPT_CAINFO, caFile.c_str());
  // Cookies, DNS answers and TLS sessions are the process's, shared by every handle. The
  // empty cookie file turns the cookie engine on without reading a file: the jar is loaded
  // and written by the engine alone.
  set("set ssl failed:", CURLOPT_SHARE, engine.share());
  set("set ssl failed:", CURLOPT_COOKIEFILE, "");

  if (failure) {
    HTTP_LOG(1) << failure << curl_easy_strerror(rc);
    SetUpFailed(rc);
    return {};
  }
  return curl;
}

bool HttpRequestImpl::InitCurlPost(CurlHandle& curl,
                                   const std::string& method,
                                   const HttpRequestInfo* request) {
  if (!curl) {
    HTTP_LOG(1) << "curl is null or params is empty";
    return false;
  }
  CURLcode rc = curl.Set(CURLOPT_CUSTOMREQUEST, method.c_str());
  if (request) {
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request->headers) {
      if (!AppendLine(list, name + ": " + value) && rc == CURLE_OK)
        rc = CURLE_OUT_OF_MEMORY;
    }

    const auto length = request->headers.find("Content-Length");
    if (length != request->headers.end()) {
      unsigned long size = 0;
      if (sscanf(length->second.c_str(), "%lu", &size) != 1)
        size = 0;
      // libcurl copies this many bytes of postData; a larger figure would read past its
      // end, so the body is never longer than postData.
      if (size > request->postData.size())
        size = request->postData.size();
      if (rc == CURLE_OK)
        rc = curl.Set(CURLOPT_POSTFIELDSIZE, static_cast<long>(size));
    }

    const CURLcode listRc = SetHeaderLines(curl, list);
    if (rc == CURLE_OK)
      rc = listRc;

    if (!request->postData.empty() && rc == CURLE_OK)
      rc = curl.Set(CURLOPT_COPYPOSTFIELDS, request->postData.c_str());

    const auto cookies = request->headers.find("Cookies");
    if (cookies != request->headers.end() && rc == CURLE_OK)
      rc = curl.Set(CURLOPT_COOKIE, cookies->second.c_str());
  }
  if (rc != CURLE_OK) {
    HTTP_LOG(1) << "set delete params faild:" << curl_easy_strerror(rc);
    SetUpFailed(rc);
    curl.Reset();
    return false;
  }
  return true;
}

bool HttpRequestImpl::InitCurlConnect(CurlHandle& curl, const std::string& credentials) {
  if (!curl) {
    HTTP_LOG(1) << "curl is null or params is empty";
    return false;
  }
  CURLcode rc = curl.Set(CURLOPT_CUSTOMREQUEST, "CONNECT");
  if (rc == CURLE_OK)
    rc = curl.Set(CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_BASIC));
  if (rc == CURLE_OK)
    rc = curl.Set(CURLOPT_PROXYUSERPWD, credentials.c_str());
  if (rc == CURLE_OK)
    rc = curl.Set(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
  if (rc != CURLE_OK) {
    HTTP_LOG(1) << "set connect params faild:" << curl_easy_strerror(rc);
    SetUpFailed(rc);
    curl.Reset();
    return false;
  }
  return true;
}

bool HttpRequestImpl::InitCurlPostMulti(CurlHandle& curl,
                                        const std::map<std::string, std::string>& fields) {
  if (!curl || fields.empty()) {
    HTTP_LOG(1) << "curl is null or params is empty";
    if (fields.empty())
      SetThreadError({HttpErrorOther, "multipart POST without fields"});
    curl.Reset();
    return false;
  }
  CURLcode rc = curl.Set(CURLOPT_POST, 1L);

  curl_mime* mime = curl.NewForm();
  if (!mime) {
    HTTP_LOG(1) << "curl_formadd error";
    SetUpFailed(CURLE_OUT_OF_MEMORY);
    curl.Reset();
    return false;
  }
  for (const auto& [name, value] : fields) {
    // Each part carries the field's whole value, NUL bytes included.
    curl_mimepart* part = curl_mime_addpart(mime);
    if (!part || curl_mime_name(part, name.c_str()) != CURLE_OK ||
        curl_mime_data(part, value.data(), value.size()) != CURLE_OK) {
      HTTP_LOG(1) << "curl_formadd error";
      SetUpFailed(CURLE_OUT_OF_MEMORY);
      curl.Reset();
      return false;
    }
  }

  const CURLcode listRc = SetHeaderLines(curl, nullptr);
  if (rc == CURLE_OK)
    rc = listRc;
  if (rc == CURLE_OK)
    rc = curl.Set(CURLOPT_MIMEPOST, mime);
  if (rc != CURLE_OK) {
    HTTP_LOG(1) << "failed to set CURLOPT_HTTPPOST:" << curl_easy_strerror(rc);
    SetUpFailed(rc);
    curl.Reset();
    return false;
  }
  return true;
}

bool HttpRequestImpl::HttpCurlPerform(CurlHandle& curl,
                                      const std::string& url,
                                      HttpResponseInfoTag* response) {
  const CURLcode rc = TransferEngine::Get().Perform(curl);
  return FinishTransfer(rc, curl, url, response);
}

bool HttpRequestImpl::FinishTransfer(CURLcode result,
                                     CurlHandle& curl,
                                     const std::string& url,
                                     HttpResponseInfoTag* response) {
  // Logged under the name of the transfer's end, whichever caller got here.
  const auto log = [] { return HttpLogger(__FILE__, __LINE__, "HttpCurlPerform", 1); };
  // Read before the release: the handle's error buffer goes with it.
  SetThreadError(TransferErrorInfo(result, curl.ErrorText()));
  if (result != CURLE_OK) {
    log().stream() << "send post faild:" << url << " |error:" << curl_easy_strerror(result);
    curl.Reset();
    return false;
  }
  if (response) {
    long code = 0;
    const CURLcode rc = curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &code);
    if (rc != CURLE_OK)
      log().stream() << "get response code faild:" << url << " |error:" << curl_easy_strerror(rc);
    else
      response->responseCode = code;
  }
  curl.Reset();
  return true;
}

CurlHandle HttpRequestImpl::BuildRequest(const char* function,
                                         RequestMethod method,
                                         const HttpRequestInfo& request,
                                         HttpResponseInfoTag* response,
                                         RunsOn runsOn) {
  CurlHandle curl = InitCurl(request.url, request.connectTimeout, response, runsOn);
  if (!curl) {
    HttpLogger(__FILE__, __LINE__, function, 1).stream() << "curl_easy_init failed";
    return {};
  }
  bool ready = false;
  switch (method) {
    case RequestMethod::kConnect:
      ready = InitCurlConnect(curl, request.postData);
      break;
    case RequestMethod::kPostMulti:
      ready = InitCurlPostMulti(curl, request.headers);
      break;
    default:
      ready = InitCurlPost(curl, MethodText(method), &request);
      break;
  }
  if (!ready)
    return {};  // the set-up has logged
  if (method == RequestMethod::kHead) {
    CURLcode rc = curl.Set(CURLOPT_HEADER, 0L);
    if (rc == CURLE_OK)
      rc = curl.Set(CURLOPT_NOBODY, 1L);
    if (rc != CURLE_OK) {
      // The synchronous and the asynchronous HEAD name this failure differently.
      const bool async = std::string_view(function).ends_with("_async");
      HttpLogger(__FILE__, __LINE__, function, 1).stream()
          << (async ? "set HEAD option failed:" : "send post failed:") << request.url
          << " |error:" << curl_easy_strerror(rc);
      SetUpFailed(rc);
      return {};
    }
  }
  return curl;
}

namespace {

// What the exported requests say about their method: the text sent on the request line and
// the kind reported to an asynchronous request's callback.
struct MethodNames {
  const char* text;
  HttpTaskCode kind;
};

MethodNames NamesOf(RequestMethod method) {
  switch (method) {
    case RequestMethod::kGet:
      return {"GET", RequestGet};
    case RequestMethod::kPost:
    case RequestMethod::kPostMulti:
      return {"POST", RequestPost};
    case RequestMethod::kPut:
      return {"PUT", RequestPut};
    case RequestMethod::kDelete:
      return {"DELETE", RequestDelete};
    case RequestMethod::kOptions:
      return {"OPTIONS", RequestOptions};
    case RequestMethod::kTrace:
      return {"TRACE", RequestTrace};
    case RequestMethod::kHead:
      return {"HEAD", RequestHead};
    case RequestMethod::kConnect:
      return {"CONNECT", RequestConnect};
  }
  return {"GET", RequestGet};
}

}  // namespace

const char* HttpRequestImpl::MethodText(RequestMethod method) {
  return NamesOf(method).text;
}

HttpTaskCode HttpRequestImpl::TaskKind(RequestMethod method) {
  return NamesOf(method).kind;
}

bool HttpRequestImpl::Perform(const char* function,
                              RequestMethod method,
                              const HttpRequestInfo& request,
                              HttpResponseInfoTag* response) {
  SetThreadError({});
  CurlHandle curl = BuildRequest(function, method, request, response, RunsOn::kCallingThread);
  if (!curl)
    return false;
  return HttpCurlPerform(curl, request.url, response);
}
