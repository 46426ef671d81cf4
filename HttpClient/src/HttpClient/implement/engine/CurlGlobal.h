#ifndef HTTPCLIENT_IMPLEMENT_ENGINE_CURLGLOBAL_H_
#define HTTPCLIENT_IMPLEMENT_ENGINE_CURLGLOBAL_H_

// libcurl's process-wide initialisation, reference-counted: the first acquire initialises
// (and returns curl_global_init's result), the last release cleans up. The request layer
// and both managers each hold one reference for their lifetime.
int AcquireCurlGlobal();
void ReleaseCurlGlobal();

#endif  // HTTPCLIENT_IMPLEMENT_ENGINE_CURLGLOBAL_H_
