// Entry of `external`, the browser runtime's secondary (render) process program.
#include <windows.h>

#include "CefClientApp.h"

int main(int /*argc*/, char** /*argv*/) {
    int result = -1;
    try {
        CefMainArgs mainArgs(GetModuleHandleW(nullptr));
        CefRefPtr<CefClientApp> app(new CefClientApp());
        result = CefExecuteProcess(mainArgs, app.get(), nullptr);
        // Release the browsers while the runtime still exists, not during static destruction.
        CefClientApp::ClearBrowserRegistry();
    } catch (...) {
        result = -1;
    }
    return result;
}
