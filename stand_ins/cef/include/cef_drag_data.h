// Data of a drag operation.
#ifndef CEF_INCLUDE_CEF_DRAG_DATA_H_
#define CEF_INCLUDE_CEF_DRAG_DATA_H_

#include <vector>

#include "include/cef_base.h"

// Implemented by the runtime.
class CefDragData : public virtual CefBase {
public:
    static CefRefPtr<CefDragData> Create();
    virtual bool IsReadOnly() = 0;
    virtual bool IsLink() = 0;
    virtual bool IsFragment() = 0;
    virtual bool IsFile() = 0;
    virtual CefString GetLinkURL() = 0;
    virtual CefString GetFragmentText() = 0;
};

#endif  // CEF_INCLUDE_CEF_DRAG_DATA_H_
