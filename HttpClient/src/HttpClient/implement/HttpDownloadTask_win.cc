/*
 * Supplies the Windows value of HttpDownloadTask's path separator, a backslash.
 */
#include "HttpClient/implement/HttpDownloadTask.h"

const char HttpDownloadTask::kPathSeparator = '\\';
