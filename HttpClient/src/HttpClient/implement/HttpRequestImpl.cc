/*
 * Turns a request description into a configured libcurl handle, runs it on the calling thread and
 * releases it. Each HttpRequest entry point takes the shared instance, gets a handle from
 * InitCurl, passes it through one of the InitCurlPost, InitCurlConnect or InitCurlPostMulti
 * routines and ends in HttpCurlPerform. The handle travels by reference: whichever step fails
 * releases it and nulls the caller's pointer, so the entry points can simply return false. The
 * proxy and the CA path are the only settings shared between requests; they are copied under a
 * mutex when a handle is made.
 */
#include "HttpClient/implement/HttpRequestImpl.h"

#include <cstdio>
#include <new>
#include <utility>

#include "HttpClient/HttpInit.h"
#include "HttpClient/HttpRequest.h"
#include "HttpClient/implement/CurlGlobal.h"
#include "HttpClient/implement/HttpLogger.h"

namespace {

// What a handle owns besides itself; hung on CURLOPT_PRIVATE by InitCurl and freed by
// ReleaseCurl after curl_easy_cleanup, when libcurl no longer reads it.
struct CurlResources {
  // libcurl keeps only the pointer given to CURLOPT_HTTPHEADER, so the list has to live as long as
  // the handle may use it.
  curl_slist* headers = nullptr;
  // Referenced by CURLOPT_MIMEPOST in the same way; stays null except for multipart requests.
  curl_mime* mime = nullptr;
};

// Null for a null handle, when libcurl refuses the query, or when no bundle was hung on the
// handle. libcurl hands the private pointer out as a char pointer, hence the cast.
CurlResources* ResourcesOf(CURL* curl) {
  char* resources = nullptr;
  if (!curl || curl_easy_getinfo(curl, CURLINFO_PRIVATE, &resources) != CURLE_OK)
    return nullptr;
  return reinterpret_cast<CurlResources*>(resources);
}

// Gives `list` to the handle's resources, freeing a list given before.
void AttachHeaderList(CURL* curl, curl_slist* list) {
  CurlResources* resources = ResourcesOf(curl);
  if (!resources) {
    curl_slist_free_all(list);
    return;
  }
  // Giving the same list twice must not free the list that is about to be stored. On the first
  // call the old pointer is null, which curl_slist_free_all ignores.
  if (resources->headers != list)
    curl_slist_free_all(resources->headers);
  resources->headers = list;
}

// Appends `line`; on failure the list is kept as it was and false is returned.
bool AppendLine(curl_slist*& list, const std::string& line) {
  // Kept in a temporary because curl_slist_append returns null on failure; storing that straight
  // into the list would lose the lines collected so far. A null list is a valid start and yields a
  // new one.
  curl_slist* next = curl_slist_append(list, line.c_str());
  if (!next)
    return false;
  list = next;
  return true;
}

// libcurl's writer for the body and the header lines of a response record. Returning
// less than size * count makes libcurl abort the transfer with a write error.
size_t AppendToString(char* data, size_t size, size_t count, void* target) {
  if (!data || !target)
    return 0;
  // Appends by length, so NUL bytes survive, and never clears: a response record used twice holds
  // both answers one after the other. When a redirect is followed, the header lines of each hop
  // end up in the same string.
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// Claims every byte as consumed so that the transfer continues while the body is thrown away.
size_t DiscardData(char*, size_t size, size_t count, void*) {
  return size * count;
}

std::mutex g_instance_mutex;
std::shared_ptr<HttpRequestImpl> g_instance;  // guarded by g_instance_mutex

}  // namespace

std::shared_ptr<HttpRequestImpl> HttpRequestImpl::GetInstance() {
  std::lock_guard<std::mutex> lock(g_instance_mutex);
  // Uses new because the constructor is private and out of reach for std::make_shared. Callers
  // hold their own shared copy, so an instance in use outlives this global.
  if (!g_instance)
    g_instance.reset(new HttpRequestImpl());
  return g_instance;
}

HttpRequestImpl::HttpRequestImpl() {
  const int result = AcquireCurlGlobal();
  // A failure is only logged; the instance still comes into being, so later requests have to cope
  // with what libcurl then returns.
  if (result != 0)
    HTTP_LOG(1) << "curl_global_init failed:" << curl_easy_strerror(static_cast<CURLcode>(result));
}

HttpRequestImpl::~HttpRequestImpl() {
  ReleaseCurlGlobal();
}

void HttpRequestImpl::SetProxy(const std::string& host, const std::string& port) {
  std::lock_guard<std::mutex> lock(settingsMutex_);
  // Half a proxy address is useless, so either part being empty clears the whole setting. Host
  // "proxyhost" and port "8080" give "proxyhost:8080".
  if (host.empty() || port.empty())
    proxy_.clear();
  else
    proxy_ = host + ":" + port;
}

std::string HttpRequestImpl::GetProxy() const {
  std::lock_guard<std::mutex> lock(settingsMutex_);
  // Returns a copy made under the lock, so the caller can use the text while another thread
  // changes the setting.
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

void HttpRequestImpl::ReleaseCurl(CURL*& curl) {
  if (!curl)
    return;
  // The order matters here: the bundle can only be looked up while the handle lives, and its list
  // and form may only be freed once curl_easy_cleanup has let go of them.
  CurlResources* resources = ResourcesOf(curl);
  curl_easy_cleanup(curl);
  curl = nullptr;
  if (resources) {
    curl_slist_free_all(resources->headers);
    curl_mime_free(resources->mime);
    delete resources;
  }
}

CURLcode HttpRequestImpl::SetHeaderList(CURL* curl, curl_slist* list) {
  AttachHeaderList(curl, list);
  // Replaces the handle's pointer to any former list, which the line above may have freed, so the
  // two calls belong together.
  return curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
}

// Logs `text` with libcurl's description of `rc`, releases the handle and makes InitCurl
// return null. A macro so that the log line names InitCurl.
#define INIT_CURL_FAIL(text, rc)                     \
  do {                                               \
    HTTP_LOG(1) << (text) << curl_easy_strerror(rc); \
    ReleaseCurl(curl);                               \
    return nullptr;                                  \
  } while (0)

// Pointers into the response record go into the handle, so the record must neither move nor die
// before the transfer has ended.
CURL* HttpRequestImpl::InitCurl(const std::string& url,
                                int32_t connectTimeout,
                                HttpResponseInfoTag* response) {
  CURL* curl = curl_easy_init();
  if (!curl) {
    HTTP_LOG(1) << "curl_easy_init faild";
    return nullptr;
  }
  auto* resources = new (std::nothrow) CurlResources;
  // Until the bundle hangs on the handle, ReleaseCurl could not find it, so this one failure frees
  // both by hand. Later failures go through INIT_CURL_FAIL.
  if (!resources || curl_easy_setopt(curl, CURLOPT_PRIVATE, resources) != CURLE_OK) {
    delete resources;
    curl_easy_cleanup(curl);
    HTTP_LOG(1) << "curl_easy_init faild";
    return nullptr;
  }

  // libcurl copies string options, here and below, so the texts need not outlive the call.
  CURLcode rc = curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (rc != CURLE_OK)
    INIT_CURL_FAIL("failed to set URL:", rc);

  const std::string proxy = GetProxy();
  if (!proxy.empty()) {
    rc = curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    if (rc != CURLE_OK)  // the request goes out without the proxy
      HTTP_LOG(1) << "failde to set proxy:" << curl_easy_strerror(rc);
  }

  // curl_easy_setopt is variadic and reads a long for numeric options, so enum and int32_t values
  // are cast.
  rc = curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  if (rc != CURLE_OK)
    INIT_CURL_FAIL("failed to set http version:", rc);
  rc = curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  if (rc != CURLE_OK)
    INIT_CURL_FAIL("failed to set read timeout:", rc);
  // Connecting counts towards the 60 seconds above: with a connectTimeout of 90 the overall limit
  // still ends the attempt at 60.
  rc = curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout));
  if (rc != CURLE_OK)
    INIT_CURL_FAIL("failed to set connect timeout:", rc);
  // Time-outs by signal would hit whatever thread runs; several threads transfer at once.
  rc = curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (rc != CURLE_OK)
    INIT_CURL_FAIL("failed to set nosignal:", rc);
  // A followed redirect keeps the method text set through CURLOPT_CUSTOMREQUEST, so a redirected
  // DELETE is sent as DELETE again.
  rc = curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  if (rc != CURLE_OK)
    INIT_CURL_FAIL("failed to set redirect option:", rc);

  if (response) {
    rc = curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendToString);
    if (rc != CURLE_OK)
      INIT_CURL_FAIL("failed to set writer:", rc);
    rc = curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response->body);
    if (rc != CURLE_OK)
      INIT_CURL_FAIL("failed to set write data:", rc);
    rc = curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, AppendToString);
    if (rc != CURLE_OK)
      INIT_CURL_FAIL("failed to set writer:", rc);
    rc = curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response->header);
    if (rc != CURLE_OK)
      INIT_CURL_FAIL("failed to set write data:", rc);
  } else {
    // Without a writer of its own libcurl would print the body to standard output.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DiscardData);
  }

  // Null brings back libcurl's built-in reader. Request bodies in this layer come from copied post
  // data or a multipart form, not from a read callback.
  rc = curl_easy_setopt(curl, CURLOPT_READFUNCTION, nullptr);
  if (rc != CURLE_OK)
    INIT_CURL_FAIL("failed to set read function:", rc);
  rc = curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
  if (rc != CURLE_OK)
    INIT_CURL_FAIL("failed to set write data:", rc);

  // TLS peers and host names are verified (libcurl's defaults, stated here so that no
  // later edit turns them off by accident): against the caller's CA file when one is
  // set, else against the system store.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  rc = curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  if (rc != CURLE_OK)
    INIT_CURL_FAIL("set ssl failed:", rc);
  const std::string caFile = GetCaFile();
  if (!caFile.empty()) {
    rc = curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    if (rc != CURLE_OK)
      INIT_CURL_FAIL("set ssl failed:", rc);
  }

  // The jar may hold session secrets; libcurl creates a missing jar with the umask's
  // mode, but keeps the mode of an existing one, so the file is made owner-only first.
  std::string cookieError;
  // A failure here is logged and the request goes on.
  if (!EnsureCookieFile(&cookieError))
    HTTP_LOG(1) << "failed to create cookie file:" << cookieError;
  // COOKIEFILE switches the cookie engine on and names the file to read; COOKIEJAR names the file
  // to write. The writing happens in curl_easy_cleanup, so new cookies reach the disk when
  // ReleaseCurl runs.
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, CookieFilePath());
  rc = curl_easy_setopt(curl, CURLOPT_COOKIEJAR, CookieFilePath());
  if (rc != CURLE_OK)
    INIT_CURL_FAIL("set ssl failed:", rc);
  return curl;
}

#undef INIT_CURL_FAIL

// The first error is kept in rc and makes the remaining option calls be skipped, so there is a
// single failure exit at the end. The method text only changes the verb on the request line;
// whether a body is sent depends on postData alone, also for GET or DELETE.
bool HttpRequestImpl::InitCurlPost(CURL*& curl,
                                   const std::string& method,
                                   const HttpRequestInfo* request) {
  if (!curl) {
    HTTP_LOG(1) << "curl is null or params is empty";
    return false;
  }
  CURLcode rc = curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (request) {
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request->headers) {
      if (!AppendLine(list, name + ": " + value) && rc == CURLE_OK)
        rc = CURLE_OUT_OF_MEMORY;
    }

    const auto length = request->headers.find("Content-Length");
    if (length != request->headers.end()) {
      unsigned long size = 0;
      // Text that does not start with a number counts as 0, and trailing characters are ignored.
      // With 10 bytes of postData, "4" sends 4 bytes, "50" is cut to 10 and "abc" sends an empty
      // body.
      if (sscanf(length->second.c_str(), "%lu", &size) != 1)
        size = 0;
      // libcurl copies this many bytes of postData; a larger figure would read past its
      // end, so the body is never longer than postData.
      if (size > request->postData.size())
        size = request->postData.size();
      if (rc == CURLE_OK)
        rc = curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(size));
    }

    // A header line with nothing after the colon tells libcurl to leave out a header it would add
    // by itself.
    if (!AppendLine(list, "Expect:") && rc == CURLE_OK)
      rc = CURLE_OUT_OF_MEMORY;
    // Attached even when an error is already recorded, so that the ReleaseCurl below frees the
    // partly built list.
    AttachHeaderList(curl, list);
    if (rc == CURLE_OK)
      rc = curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);

    // Must come after CURLOPT_POSTFIELDSIZE, since libcurl copies the data during this call and
    // needs the size by then. With no size set, it takes the text up to the first NUL.
    if (!request->postData.empty() && rc == CURLE_OK)
      rc = curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, request->postData.c_str());

    // Looked up under the exact key "Cookies". The text goes out in the Cookie header together
    // with matching cookies from the cookie file.
    const auto cookies = request->headers.find("Cookies");
    if (cookies != request->headers.end() && rc == CURLE_OK)
      rc = curl_easy_setopt(curl, CURLOPT_COOKIE, cookies->second.c_str());
  }
  if (rc != CURLE_OK) {
    HTTP_LOG(1) << "set delete params faild:" << curl_easy_strerror(rc);
    ReleaseCurl(curl);
    return false;
  }
  return true;
}

// The credentials are meant for the proxy that InitCurl put on the handle. No header lines or body
// are set up here.
bool HttpRequestImpl::InitCurlConnect(CURL*& curl, const std::string& credentials) {
  if (!curl) {
    HTTP_LOG(1) << "curl is null or params is empty";
    return false;
  }
  CURLcode rc = curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "CONNECT");
  if (rc == CURLE_OK)
    rc = curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_BASIC));
  if (rc == CURLE_OK)
    rc = curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, credentials.c_str());
  if (rc == CURLE_OK)
    rc = curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
  if (rc != CURLE_OK) {
    HTTP_LOG(1) << "set connect params faild:" << curl_easy_strerror(rc);
    ReleaseCurl(curl);
    return false;
  }
  return true;
}

bool HttpRequestImpl::InitCurlPostMulti(CURL*& curl,
                                        const std::map<std::string, std::string>& fields) {
  if (!curl || fields.empty()) {
    HTTP_LOG(1) << "curl is null or params is empty";
    // Covers both refusals at once: a null handle is ignored by ReleaseCurl, while a valid one
    // with no fields is freed.
    ReleaseCurl(curl);
    return false;
  }
  CURLcode rc = curl_easy_setopt(curl, CURLOPT_POST, 1L);

  CurlResources* resources = ResourcesOf(curl);
  // Without a bundle nothing could own the form, so none is made and the request fails.
  curl_mime* mime = resources ? curl_mime_init(curl) : nullptr;
  if (!mime) {
    HTTP_LOG(1) << "curl_formadd error";
    ReleaseCurl(curl);
    return false;
  }
  curl_mime_free(resources->mime);
  // Stored before any part is added, so that a failure halfway through the loop frees the
  // incomplete form through ReleaseCurl.
  resources->mime = mime;
  for (const auto& [name, value] : fields) {
    // Each part carries the field's whole value, NUL bytes included.
    curl_mimepart* part = curl_mime_addpart(mime);
    if (!part || curl_mime_name(part, name.c_str()) != CURLE_OK ||
        curl_mime_data(part, value.data(), value.size()) != CURLE_OK) {
      HTTP_LOG(1) << "curl_formadd error";
      ReleaseCurl(curl);
      return false;
    }
  }

  curl_slist* list = nullptr;
  if (!AppendLine(list, "Expect:") && rc == CURLE_OK)
    rc = CURLE_OUT_OF_MEMORY;
  AttachHeaderList(curl, list);
  if (rc == CURLE_OK)
    rc = curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  if (rc == CURLE_OK)
    rc = curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
  // Also catches a failure of the CURLOPT_POST call at the top, whose result was carried along in
  // rc.
  if (rc != CURLE_OK) {
    HTTP_LOG(1) << "failed to set CURLOPT_HTTPPOST:" << curl_easy_strerror(rc);
    ReleaseCurl(curl);
    return false;
  }
  return true;
}

// Blocks until the transfer ends. A 404 answer still gives true with responseCode 404. On false
// responseCode is left untouched, but body and header may already hold what arrived before the
// error.
bool HttpRequestImpl::HttpCurlPerform(CURL*& curl,
                                      const std::string& url,
                                      HttpResponseInfoTag* response) {
  CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) {
    HTTP_LOG(1) << "send post faild:" << url << " |error:" << curl_easy_strerror(rc);
    ReleaseCurl(curl);
    return false;
  }
  if (response) {
    // libcurl writes a full long through this pointer, so a local of exactly that type receives it
    // before it goes into the record.
    long code = 0;
    rc = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    // A status that cannot be read is logged but does not turn a completed transfer into a
    // failure.
    if (rc != CURLE_OK)
      HTTP_LOG(1) << "get response code faild:" << url << " |error:" << curl_easy_strerror(rc);
    else
      response->responseCode = code;
  }
  // Only after the status query, which needs the live handle.
  ReleaseCurl(curl);
  return true;
}

// --- Exported entry points ----------------------------------------------------------------

namespace {

// InitCurl under the entry point's own name in the log.
CURL* InitCurlFor(const char* function,
                  HttpRequestImpl& impl,
                  const HttpRequestInfo& request,
                  HttpResponseInfoTag* response) {
  CURL* curl = impl.InitCurl(request.url, request.connectTimeout, response);
  if (!curl)
    HttpLogger(__FILE__, __LINE__, function, 1).stream() << "curl_easy_init failed";
  return curl;
}

// The entry points whose set-up is InitCurlPost with a method text.
bool PerformWithMethod(const char* function,
                       const char* method,
                       const HttpRequestInfo& request,
                       HttpResponseInfoTag* response) {
  // Held for the whole call so that the instance, and with it libcurl's global state, stays alive
  // during the transfer.
  const std::shared_ptr<HttpRequestImpl> impl = HttpRequestImpl::GetInstance();
  CURL* curl = InitCurlFor(function, *impl, request, response);
  // With a null handle the set-up is not even called; if the set-up fails it has released the
  // handle already. Either way nothing is left to free.
  if (!curl || !impl->InitCurlPost(curl, method, &request))
    return false;
  return impl->HttpCurlPerform(curl, request.url, response);
}

}  // namespace

bool HttpRequest::HttpGet(const HttpRequestInfo& request, HttpResponseInfoTag* response) {
  return PerformWithMethod("HttpGet", "GET", request, response);
}

bool HttpRequest::HttpPost(const HttpRequestInfo& request, HttpResponseInfoTag* response) {
  return PerformWithMethod("HttpPost", "POST", request, response);
}

bool HttpRequest::HttpPut(const HttpRequestInfo& request, HttpResponseInfoTag* response) {
  return PerformWithMethod("HttpPut", "PUT", request, response);
}

bool HttpRequest::HttpDelete(const HttpRequestInfo& request, HttpResponseInfoTag* response) {
  return PerformWithMethod("HttpDelete", "DELETE", request, response);
}

bool HttpRequest::HttpOptions(const HttpRequestInfo& request, HttpResponseInfoTag* response) {
  return PerformWithMethod("HttpOptions", "OPTIONS", request, response);
}

bool HttpRequest::HttpTrace(const HttpRequestInfo& request, HttpResponseInfoTag* response) {
  return PerformWithMethod("HttpTrace", "TRACE", request, response);
}

bool HttpRequest::HttpHead(const HttpRequestInfo& request, HttpResponseInfoTag* response) {
  const std::shared_ptr<HttpRequestImpl> impl = HttpRequestImpl::GetInstance();
  CURL* curl = InitCurlFor(__func__, *impl, request, response);
  if (!curl || !impl->InitCurlPost(curl, "HEAD", &request))
    return false;
  CURLcode rc = curl_easy_setopt(curl, CURLOPT_HEADER, 0L);
  // The HEAD text alone would leave libcurl waiting for the body that the Content-Length of the
  // answer announces; NOBODY tells it that none follows.
  if (rc == CURLE_OK)
    rc = curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (rc != CURLE_OK) {
    HTTP_LOG(1) << "send post failed:" << request.url << " |error:" << curl_easy_strerror(rc);
    // These options are set outside the set-up routines, so their failure has to release the
    // handle here.
    HttpRequestImpl::ReleaseCurl(curl);
    return false;
  }
  return impl->HttpCurlPerform(curl, request.url, response);
}

bool HttpRequest::HttpConnect(const HttpRequestInfo& request, HttpResponseInfoTag* response) {
  const std::shared_ptr<HttpRequestImpl> impl = HttpRequestImpl::GetInstance();
  CURL* curl = InitCurlFor(__func__, *impl, request, response);
  // For this method postData carries the proxy credentials as "user:password", and the request's
  // headers are not used.
  if (!curl || !impl->InitCurlConnect(curl, request.postData))
    return false;
  return impl->HttpCurlPerform(curl, request.url, response);
}

bool HttpRequest::HttpPostMulti(const HttpRequestInfo& request, HttpResponseInfoTag* response) {
  const std::shared_ptr<HttpRequestImpl> impl = HttpRequestImpl::GetInstance();
  CURL* curl = InitCurlFor(__func__, *impl, request, response);
  // Here the headers map supplies the form fields, one part per entry, and not header lines;
  // postData is not used.
  if (!curl || !impl->InitCurlPostMulti(curl, request.headers))
    return false;
  return impl->HttpCurlPerform(curl, request.url, response);
}

// Creates the shared instance if there is none yet, so it may be called before the first request.
// Handles already made keep the proxy they have.
void HttpInit::SetProxy(const std::string& host, const std::string& port) {
  HttpRequestImpl::GetInstance()->SetProxy(host, port);
}

void HttpInit::SetCaFile(const std::string& caFile) {
  HttpRequestImpl::GetInstance()->SetCaFile(caFile);
}
