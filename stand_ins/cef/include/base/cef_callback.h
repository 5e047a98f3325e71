// base::Closure: a callable without arguments or result.
#ifndef CEF_INCLUDE_BASE_CEF_CALLBACK_H_
#define CEF_INCLUDE_BASE_CEF_CALLBACK_H_

#include <functional>

namespace base {
typedef std::function<void()> Closure;
}  // namespace base

#endif  // CEF_INCLUDE_BASE_CEF_CALLBACK_H_
