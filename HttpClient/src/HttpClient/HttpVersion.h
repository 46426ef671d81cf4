#ifndef HTTPCLIENT_HTTPVERSION_H_
#define HTTPCLIENT_HTTPVERSION_H_

// The library's version. The build reads these three lines, so the installed library, its
// CMake package and its pkg-config file always carry the version stated here.
//
// The major number is the shared library's ABI version (libHttpClient.so.MAJOR): it grows
// whenever a record, a signature or a number of the exported interface changes. The minor
// number grows with additions, the patch number with fixes.
#define HTTPCLIENT_VERSION_MAJOR 1
#define HTTPCLIENT_VERSION_MINOR 0
#define HTTPCLIENT_VERSION_PATCH 0

// One number for comparisons in the preprocessor, e.g.
//   #if HTTPCLIENT_VERSION >= HTTPCLIENT_MAKE_VERSION(1, 1, 0)
#define HTTPCLIENT_MAKE_VERSION(major, minor, patch) ((major)*1000000L + (minor)*1000L + (patch))
#define HTTPCLIENT_VERSION                                                    \
  HTTPCLIENT_MAKE_VERSION(HTTPCLIENT_VERSION_MAJOR, HTTPCLIENT_VERSION_MINOR, \
                          HTTPCLIENT_VERSION_PATCH)

// "MAJOR.MINOR.PATCH".
#define HTTPCLIENT_VERSION_STRINGIFY_(x) #x
#define HTTPCLIENT_VERSION_STRINGIFY(x) HTTPCLIENT_VERSION_STRINGIFY_(x)
#define HTTPCLIENT_VERSION_STRING                                                              \
  HTTPCLIENT_VERSION_STRINGIFY(HTTPCLIENT_VERSION_MAJOR)                                       \
  "." HTTPCLIENT_VERSION_STRINGIFY(HTTPCLIENT_VERSION_MINOR) "." HTTPCLIENT_VERSION_STRINGIFY( \
      HTTPCLIENT_VERSION_PATCH)

#endif  // HTTPCLIENT_HTTPVERSION_H_
