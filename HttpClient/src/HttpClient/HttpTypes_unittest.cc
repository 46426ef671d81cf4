/*
 * Pins down what callers of the public HttpTypes header can rely on: enumerator numbers, record
 * defaults and the order of header entries. The tests work on local values alone; no manager is
 * started and no request is sent. Expected numbers are written out as literals, so renumbering or
 * reordering an enumeration fails here.
 */
#include "HttpClient/HttpTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <utility>

#include "HttpClient/HttpDownload.h"

namespace {

// The numbers are part of the exported interface: callers store and compare them.
TEST(HttpTypesTest, EnumerationNumbers) {
  // The width matters as well as the numbers: HttpTaskInfo holds an HttpTaskCode, so another
  // underlying size would change the layout of the record.
  static_assert(sizeof(HttpInitType) == 4 && sizeof(HttpCode) == 4 && sizeof(HttpTaskCode) == 4);

  const std::pair<HttpInitType, int> kInitTypes[] = {
      {InitDownload, 1}, {InitUpload, 2}, {InitAll, 3}};
  for (const auto& [value, number] : kInitTypes)
    EXPECT_EQ(static_cast<int>(value), number);

  const std::pair<HttpCode, int> kCodes[] = {
      {HttpNotInit, 0}, {HttpOk, 1}, {HttpTaskExists, 2}, {HttpTaskNotFound, 3}};
  for (const auto& [value, number] : kCodes)
    EXPECT_EQ(static_cast<int>(value), number);

  // The position in this array is the expected number: TaskNew is 0, TaskStopped 7, RequestPut 10
  // and RequestHead 17. An enumerator inserted in the middle would shift the later ones.
  const HttpTaskCode kTaskCodesInOrder[] = {
      TaskNew,    TaskWaiting,   TaskRunning,    TaskDownloaded, TaskMd5Failed,  TaskFailed,
      TaskPaused, TaskStopped,   TaskSucceeded,  TaskFileExists, RequestPut,     RequestPost,
      RequestGet, RequestDelete, RequestConnect, RequestTrace,   RequestOptions, RequestHead};
  for (int i = 0; i < static_cast<int>(std::size(kTaskCodesInOrder)); ++i)
    EXPECT_EQ(static_cast<int>(kTaskCodesInOrder[i]), i);
}

// Which manager an InitHttp type concerns is decided on its bits: the download manager when
// (type | 2) == 3, the upload manager when (type & ~1) == 2. The named values fall as their
// names say and every other value concerns neither.
TEST(HttpTypesTest, InitTypeBits) {
  struct Case {
    int32_t type;
    bool download;
    bool upload;
  };
  // For InitDownload, 1 | 2 is 3 but 1 & ~1 is 0, so only the download test holds; 3 passes both.
  // Extra bits rule a value out: 5 | 2 is 7, and -1 keeps its high bits in both tests.
  const Case kCases[] = {
      {InitDownload, true, false}, {InitUpload, false, true}, {InitAll, true, true},
      {0, false, false},           {4, false, false},         {5, false, false},
      {7, false, false},           {-1, false, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ((c.type | 2) == 3, c.download) << c.type;
    EXPECT_EQ((c.type & ~1) == 2, c.upload) << c.type;
  }
}

TEST(HttpTypesTest, RecordDefaults) {
  const HttpRequestInfo request("http://127.0.0.1/a?b=c", 7);
  EXPECT_EQ(request.url, "http://127.0.0.1/a?b=c");
  EXPECT_TRUE(request.headers.empty());
  EXPECT_TRUE(request.postData.empty());
  EXPECT_EQ(request.connectTimeout, 7);
  EXPECT_EQ(HttpRequestInfo().connectTimeout, 0);

  const HttpResponseInfoTag response;
  EXPECT_EQ(response.responseCode, 0);
  EXPECT_TRUE(response.header.empty());
  EXPECT_TRUE(response.body.empty());

  const HttpTaskInfo info;
  EXPECT_EQ(info.taskCode, TaskWaiting);
  EXPECT_TRUE(info.url.empty() && info.filePath.empty() && info.fileName.empty() &&
              info.certPath.empty() && info.cookie.empty() && info.extra.empty());
  // Arrays have no comparison by content, so the reserved bytes are checked against a zeroed array
  // of the same size.
  const char kZeros[sizeof(info.reserved)] = {};
  EXPECT_EQ(std::memcmp(info.reserved, kZeros, sizeof(kZeros)), 0);
  EXPECT_EQ(info.progress, 0);
  EXPECT_EQ(info.downloadedSize, 0u);
  EXPECT_EQ(info.totalSize, 0u);
  EXPECT_EQ(info.responseCode, 0);

  const HttpFileInfoTag file;
  EXPECT_FALSE(file.urgent);
  EXPECT_FALSE(file.cover);
}

// Header entries come out in byte-wise order of their names, whatever the insertion order.
TEST(HttpTypesTest, HeadersOrderedByName) {
  HttpRequestInfo request;
  request.headers["User-Agent"] = "u";
  request.headers["Referer"] = "r";
  request.headers["Accept"] = "a";
  // Names that differ only in case stay two entries, and "a" (0x61) sorts after "U" (0x55).
  request.headers["accept"] = "lower case sorts after every capital";
  std::string order;
  for (const auto& [name, value] : request.headers)
    order += name + ";";
  EXPECT_EQ(order, "Accept;Referer;User-Agent;accept;");
}

}  // namespace
