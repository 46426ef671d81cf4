#ifndef HTTPCLIENT_HTTPCLIENT_H_
#define HTTPCLIENT_HTTPCLIENT_H_

// Everything a caller of the library needs. How to use it: the README's "Using the
// library"; small programs: examples/.
#include "HttpClient/HttpDownload.h"
#include "HttpClient/HttpError.h"
#include "HttpClient/HttpExport.h"
#include "HttpClient/HttpInit.h"
#include "HttpClient/HttpRequest.h"
#include "HttpClient/HttpTypes.h"
#include "HttpClient/HttpUpload.h"
#include "HttpClient/HttpVersion.h"

#endif  // HTTPCLIENT_HTTPCLIENT_H_
