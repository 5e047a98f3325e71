// Printing on Linux; unused on Windows.
#ifndef CEF_INCLUDE_CEF_PRINT_HANDLER_H_
#define CEF_INCLUDE_CEF_PRINT_HANDLER_H_

#include "include/cef_base.h"

// Implemented by the client.
class CefPrintHandler : public virtual CefBase {
public:
};

#endif  // CEF_INCLUDE_CEF_PRINT_HANDLER_H_
