#include "HttpClient/implement/engine/CookieJar.h"

#include "HttpClient/implement/helpers/HttpLogger.h"
#include "HttpClient/implement/platform/FileUtil.h"

namespace {

constexpr char kFileHeader[] =
    "# Netscape HTTP Cookie File\n"
    "# Written by the HTTP client of the program; edit at your own risk.\n\n";

// A line of the cookie file that holds a cookie: not empty, not a comment ("#HttpOnly_"
// marks a cookie, not a comment).
bool IsCookieLine(const std::string& line) {
  if (line.empty())
    return false;
  return line[0] != '#' || line.rfind("#HttpOnly_", 0) == 0;
}

}  // namespace

CookieJar::CookieJar(CURLSH* share) : handle_(CurlHandle::Create()) {
  if (handle_)
    handle_.Set(CURLOPT_SHARE, share);
}

void CookieJar::LoadOnce() {
  if (loaded_.load(std::memory_order_acquire))
    return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (loaded_.load(std::memory_order_relaxed) || !handle_)
    return;
  std::string content;
  std::string error;
  switch (ReadFileNoFollow(CookieFilePath(), &content, &error)) {
    case ReadResult::kMissing:
      break;
    case ReadResult::kFailed:
      HTTP_LOG(1) << "failed to read cookie file:" << error;
      break;
    case ReadResult::kRead: {
      size_t start = 0;
      while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
          end = content.size();
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
          line.pop_back();
        if (IsCookieLine(line))
          handle_.Set(CURLOPT_COOKIELIST, line.c_str());
        start = end + 1;
      }
      break;
    }
  }
  saved_ = CookieLinesLocked();
  loaded_.store(true, std::memory_order_release);
}

bool CookieJar::Save() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!loaded_.load(std::memory_order_relaxed))
    return true;
  std::string lines = CookieLinesLocked();
  if (lines == saved_)
    return true;
  std::string error;
  if (!ReplaceFileContents(CookieFilePath(), kFileHeader + lines, &error)) {
    HTTP_LOG(1) << "failed to write cookie file:" << error;
    return false;
  }
  saved_ = std::move(lines);
  return true;
}

void CookieJar::ResetForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle_)
    handle_.Set(CURLOPT_COOKIELIST, "ALL");
  saved_.clear();
  loaded_.store(false, std::memory_order_release);
}

std::string CookieJar::CookieLinesLocked() {
  std::string lines;
  curl_slist* list = nullptr;
  if (!handle_ || curl_easy_getinfo(handle_.get(), CURLINFO_COOKIELIST, &list) != CURLE_OK)
    return lines;
  for (const curl_slist* item = list; item; item = item->next) {
    lines += item->data;
    lines += '\n';
  }
  curl_slist_free_all(list);
  return lines;
}
