#include "HttpClient/HttpInit.h"

#include <utility>

#include "HttpClient/implement/init/HttpInitImpl.h"
#include "HttpClient/implement/request/HttpRequestImpl.h"

void HttpInit::InitHttp(HttpCallback globalCallback, HttpLogFunc log, HttpInitType type) {
  HttpInitImpl::GetInstance()->InitHttp(std::move(globalCallback), log, type);
}

void HttpInit::InitHttp(HttpCallback globalCallback, HttpLogCallback log, HttpInitType type) {
  HttpInitImpl::GetInstance()->InitHttp(std::move(globalCallback), std::move(log), type);
}

void HttpInit::UnInit() {
  HttpInitImpl::GetInstance()->UnInit();
}

void HttpInit::SetProxy(const std::string& host, const std::string& port) {
  HttpRequestImpl::GetInstance()->SetProxy(host, port);
}

void HttpInit::SetCaFile(const std::string& caFile) {
  HttpRequestImpl::GetInstance()->SetCaFile(caFile);
}
