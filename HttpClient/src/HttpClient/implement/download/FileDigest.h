#ifndef HTTPCLIENT_IMPLEMENT_DOWNLOAD_FILEDIGEST_H_
#define HTTPCLIENT_IMPLEMENT_DOWNLOAD_FILEDIGEST_H_

#include <cstdint>

#include "HttpClient/implement/platform/FileUtil.h"
#include "common/Md5.h"

// Adds the rest of the open `file` to `digest` and the bytes it read to `*hashed`, up to its
// end or the first read that fails. The reads run on a thread of their own a buffer ahead
// of the digest, so the copy out of the page cache costs the digest nothing.
void Md5RestOfFile(FileHandle& file, Md5& digest, uint64_t* hashed);

#endif  // HTTPCLIENT_IMPLEMENT_DOWNLOAD_FILEDIGEST_H_
