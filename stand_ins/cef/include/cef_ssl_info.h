// Certificate information of a secure connection.
#ifndef CEF_INCLUDE_CEF_SSL_INFO_H_
#define CEF_INCLUDE_CEF_SSL_INFO_H_

#include "include/cef_base.h"

// Implemented by the runtime.
class CefSSLInfo : public virtual CefBase {
public:
    virtual bool IsValid() = 0;
};

#endif  // CEF_INCLUDE_CEF_SSL_INFO_H_
