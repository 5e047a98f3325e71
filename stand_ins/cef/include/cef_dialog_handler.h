// File dialogs.
#ifndef CEF_INCLUDE_CEF_DIALOG_HANDLER_H_
#define CEF_INCLUDE_CEF_DIALOG_HANDLER_H_

#include <vector>

#include "include/cef_base.h"
#include "include/cef_browser.h"

// Answers a file dialog. Implemented by the runtime.
class CefFileDialogCallback : public virtual CefBase {
public:
    virtual void Continue(int selected_accept_filter, const std::vector<CefString>& file_paths) = 0;
    virtual void Cancel() = 0;
};

// Implemented by the client; called on the UI thread.
class CefDialogHandler : public virtual CefBase {
public:
    typedef cef_file_dialog_mode_t FileDialogMode;

    virtual bool OnFileDialog(CefRefPtr<CefBrowser> /*browser*/, FileDialogMode /*mode*/, const CefString& /*title*/,
                              const CefString& /*default_file_path*/, const std::vector<CefString>& /*accept_filters*/,
                              int /*selected_accept_filter*/, CefRefPtr<CefFileDialogCallback> /*callback*/) {
        return false;
    }
};

#endif  // CEF_INCLUDE_CEF_DIALOG_HANDLER_H_
