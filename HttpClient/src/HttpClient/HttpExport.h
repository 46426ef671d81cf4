#ifndef HTTPCLIENT_HTTPEXPORT_H_
#define HTTPCLIENT_HTTPEXPORT_H_

// Marks the classes that form the library's exported surface. Everything else in the
// library is built with hidden visibility and stays internal.
#if defined(_WIN32)
#if defined(HTTPCLIENT_IMPLEMENTATION)
#define HTTPCLIENT_EXPORT __declspec(dllexport)
#else
#define HTTPCLIENT_EXPORT __declspec(dllimport)
#endif
#else
#define HTTPCLIENT_EXPORT __attribute__((visibility("default")))
#endif

#endif  // HTTPCLIENT_HTTPEXPORT_H_
