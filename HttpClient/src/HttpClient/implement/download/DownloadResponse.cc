/*
 * Turns the header lines of an answer, fed one at a time, into typed fields. AddLine splits a line
 * at its first colon, matches the name and has ParseNumber read the numbers, so a malformed length
 * or range leaves its field empty. A status line resets the whole object, so after a redirect the
 * fields describe the latest answer alone. Validator and RetryAfterSeconds work on what was
 * collected, so they are asked once the lines have been fed.
 */
#include "HttpClient/implement/download/DownloadResponse.h"

#include <curl/curl.h>

#include <limits>

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view Trim(std::string_view text) {
  const size_t begin = text.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos)
    return {};
  const size_t end = text.find_last_not_of(kBlanks);
  return text.substr(begin, end - begin + 1);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds A to Z alone, by adding 32 ('E' 69 becomes 'e' 101), so the match does not depend on
    // the locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i]))
      return false;
  }
  return true;
}

// All of `text` as an unsigned decimal number; empty for anything else or an overflow.
std::optional<uint64_t> ParseNumber(std::string_view text) {
  if (text.empty())
    return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, as unsigned arithmetic would wrap silently. 18446744073709551615
    // passes: at its last digit, 5, the bound is 1844674407370955161, just the value so far. A
    // last digit of 6 lowers the bound by one and is refused.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
      return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Visible ASCII only: what may go back to the server in a header of ours.
bool IsVisibleText(std::string_view text) {
  for (const char c : text) {
    // Bytes from 0x80 up fail either way: negative where char is signed, above 0x7e where it is
    // not. The space, 0x20, passes.
    if (c < 0x20 || c > 0x7e)
      return false;
  }
  return true;
}

}  // namespace

void DownloadResponse::AddLine(std::string_view line) {
  constexpr std::string_view kStatusPrefix = "HTTP/";
  if (line.substr(0, kStatusPrefix.size()) == kStatusPrefix) {
    *this = DownloadResponse();
    // "HTTP/1.1 206 Partial Content", "HTTP/2 200": the code is the second word.
    const std::string_view rest = line.substr(kStatusPrefix.size());
    const size_t space = rest.find(' ');
    if (space != std::string_view::npos) {
      // For "HTTP/1.1 206 Partial Content" `rest` is "1.1 206 Partial Content", the space is at 3
      // and the word is "206". An unreadable code stays 0 from the reset.
      const std::string_view word = rest.substr(space + 1, 3);
      const std::optional<uint64_t> number = ParseNumber(word);
      if (word.size() == 3 && number)
        code = static_cast<uint32_t>(*number);
    }
    return;
  }
  if (Trim(line).empty()) {
    headersEnded = true;
    return;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos)
    return;
  const std::string_view name = Trim(line.substr(0, colon));
  const std::string_view value = Trim(line.substr(colon + 1));

  if (EqualsIgnoringCase(name, "Content-Length")) {
    contentLength = ParseNumber(value);
  } else if (EqualsIgnoringCase(name, "Content-Range")) {
    // "bytes 100-199/1000" or "bytes 100-199/*".
    rangeFirst.reset();
    // Both are cleared first, so a malformed repeat of the field leaves no range instead of the
    // earlier one.
    rangeComplete.reset();
    constexpr std::string_view kUnit = "bytes ";
    if (value.size() <= kUnit.size() || !EqualsIgnoringCase(value.substr(0, kUnit.size()), kUnit))
      return;
    const std::string_view rangeText = Trim(value.substr(kUnit.size()));
    const size_t dash = rangeText.find('-');
    const size_t slash = rangeText.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
      return;
    const std::optional<uint64_t> first = ParseNumber(rangeText.substr(0, dash));
    const std::optional<uint64_t> last = ParseNumber(rangeText.substr(dash + 1, slash - dash - 1));
    const std::string_view complete = rangeText.substr(slash + 1);
    if (!first || !last || *last < *first)
      return;
    if (complete != "*") {
      rangeComplete = ParseNumber(complete);
      // The last position counts from 0, so it must lie below the full size: "0-99/100" passes,
      // "0-99/99" does not. rangeFirst is set after this check, so a refused size leaves no range
      // at all.
      if (!rangeComplete || *rangeComplete <= *last) {
        rangeComplete.reset();
        return;
      }
    }
    rangeFirst = first;
  } else if (EqualsIgnoringCase(name, "ETag")) {
    // W/"x" fails on its first character. The minimum of 2 keeps a lone quote from counting as
    // both the opening and the closing one.
    const bool strong = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    etag = strong && value.size() <= kMaxValidator && IsVisibleText(value) ? std::string(value)
                                                                           : std::string();
  } else if (EqualsIgnoringCase(name, "Last-Modified")) {
    lastModified =
        value.size() <= kMaxValidator && IsVisibleText(value) ? std::string(value) : std::string();
  } else if (EqualsIgnoringCase(name, "Content-MD5")) {
    const std::string_view word = value.substr(0, value.find_first_of(kBlanks));
    if (word.size() <= kMaxContentMd5)
      contentMd5 = std::string(word);
  } else if (EqualsIgnoringCase(name, "Retry-After")) {
    retryAfter = std::string(value.substr(0, kMaxValidator));
  }
}

std::string DownloadResponse::Validator() const {
  return etag.empty() ? lastModified : etag;
}

std::optional<uint64_t> DownloadResponse::RetryAfterSeconds(std::time_t now) const {
  if (retryAfter.empty())
    return std::nullopt;
  // The number goes first; only text that ParseNumber refuses is tried as a date, for which
  // curl_getdate returns -1 when it cannot read it.
  if (const std::optional<uint64_t> seconds = ParseNumber(retryAfter))
    return seconds;
  const std::time_t at = curl_getdate(retryAfter.c_str(), nullptr);
  if (at < 0)
    return std::nullopt;
  // Compared before subtracting, since a negative difference would become a huge unsigned wait.
  return at > now ? static_cast<uint64_t>(at - now) : 0;
}
