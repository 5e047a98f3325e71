// Debug checks of the runtime's API: active in debug builds only.
#ifndef CEF_INCLUDE_BASE_CEF_LOGGING_H_
#define CEF_INCLUDE_BASE_CEF_LOGGING_H_

#include <cassert>

#ifndef DCHECK
#ifdef NDEBUG
#define DCHECK(condition) ((void)0)
#else
#define DCHECK(condition) assert(condition)
#endif
#endif

#ifndef NOTREACHED
#define NOTREACHED() DCHECK(false)
#endif

#endif  // CEF_INCLUDE_BASE_CEF_LOGGING_H_
