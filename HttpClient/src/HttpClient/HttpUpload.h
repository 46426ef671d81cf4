#ifndef HTTPCLIENT_HTTPUPLOAD_H_
#define HTTPCLIENT_HTTPUPLOAD_H_

#include "HttpClient/HttpExport.h"
#include "HttpClient/HttpTypes.h"

class HTTPCLIENT_EXPORT HttpUpload {
 public:
};

#endif  // HTTPCLIENT_HTTPUPLOAD_H_
