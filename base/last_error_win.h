#ifndef BASE_LAST_ERROR_WIN_H_
#define BASE_LAST_ERROR_WIN_H_

#include <string>

namespace base {

// "<call> failed, error <code>: <system text>" for the calling thread's last error.
std::string LastErrorText(const char* call);

}  // namespace base

#endif  // BASE_LAST_ERROR_WIN_H_
