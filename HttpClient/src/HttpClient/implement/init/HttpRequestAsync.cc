// The asynchronous requests: built on the caller's thread by the request layer, registered,
// run by the transfer engine, completed through the completion queue.

#include <utility>

#include "HttpClient/implement/init/HttpInitImpl.h"
#include "HttpClient/implement/request/HttpRequestImpl.h"
#include "HttpClient/implement/request/TransferError.h"

int32_t HttpInitImpl::StartAsync(const char* function,
                                 RequestMethod method,
                                 const HttpRequestInfo& request,
                                 HttpResponseInfoTag* response,
                                 const HttpCallback& callback) {
  CurlHandle curl = HttpRequestImpl::GetInstance()->BuildRequest(function, method, request,
                                                                 response, RunsOn::kEventThread);
  if (!curl)
    return -1;  // logged by the set-up
  const int32_t id = AddTask(AsyncRequest{std::move(curl), request.url,
                                          HttpRequestImpl::TaskKind(method), response, callback});
  if (id < 0)
    SetThreadError({HttpErrorOther, "not started: library not initialised or no free id"});
  return id;
}
