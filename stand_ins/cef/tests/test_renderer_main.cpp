// The render program of the runtime tests: records the render-process callbacks and answers the browser
// process's test messages. Everything here runs on the renderer thread.
#include <windows.h>

#include <string>
#include <vector>

#include "include/cef_app.h"

namespace {

// Keeps an ordered text log of the render-process callbacks and sends it out in messages. One
// object serves as both the app and its render-process handler, so lifecycle callbacks and message
// answers work on the same log. Creating a browser sends "hello" unasked; after that, "echo",
// "frames" and "events" are each answered by a message with "-reply" added to the name. The log
// has no lock and relies on all callbacks arriving on one thread.
class TestRenderApp : public CefApp, public CefRenderProcessHandler {
public:
    // The returned pointer takes another reference on this same object, so app and handler share
    // one count and one lifetime.
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() OVERRIDE { return this; }

    void OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) OVERRIDE {
        Record("OnRenderThreadCreated:" + extra_info->GetString(0).ToString());
    }
    void OnWebKitInitialized() OVERRIDE { Record("OnWebKitInitialized"); }
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) OVERRIDE {
        // Recorded before the list is built below, so the log sent in "hello" already contains
        // this event.
        Record("OnBrowserCreated");
        // Tell the browser process who we are: the events so far and our command line.
        CefRefPtr<CefProcessMessage> hello = CefProcessMessage::Create("hello");
        CefRefPtr<CefListValue> args = hello->GetArgumentList();
        args->SetList(0, EventList());
        args->SetString(1, CefCommandLine::GetGlobalCommandLine()->GetCommandLineString());
        args->SetBool(2, CefCurrentlyOn(TID_RENDERER));
        args->SetInt(3, browser->GetIdentifier());
        args->SetInt(4, static_cast<int>(GetCurrentProcessId()));
        browser->SendProcessMessage(PID_BROWSER, hello);
    }
    void OnBrowserDestroyed(CefRefPtr<CefBrowser>) OVERRIDE { Record("OnBrowserDestroyed"); }
    void OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context>) OVERRIDE {
        Record("OnContextCreated:" + frame->GetURL().ToString());
    }
    void OnContextReleased(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context>) OVERRIDE {
        Record("OnContextReleased:" + frame->GetURL().ToString());
    }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> message) OVERRIDE {
        std::string name = message->GetName().ToString();
        // An echo from any other source matches no later name either and ends in the false return.
        if (name == "echo" && source == PID_BROWSER) {
            // A first argument of 7 is logged as "echo:7", which a later "events" answer will
            // include.
            Record("echo:" + std::to_string(message->GetArgumentList()->GetInt(0)));
            // Answer with a copy of the arguments plus the render side's view of them.
            CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create("echo-reply");
            CefRefPtr<CefListValue> args = reply->GetArgumentList();
            // The copy leaves the received list with its message, and the next line still queries
            // that original.
            args->SetList(0, message->GetArgumentList()->Copy());
            args->SetBool(1, message->GetArgumentList()->IsReadOnly());
            args->SetBool(2, CefCurrentlyOn(TID_RENDERER));
            browser->SendProcessMessage(PID_BROWSER, reply);
            return true;
        }
        if (name == "frames") {
            // Each frame as "main" or "sub:<name>", its URL and what its own context sees of its document.
            std::vector<int64> ids;
            browser->GetFrameIdentifiers(ids);
            CefRefPtr<CefListValue> list = CefListValue::Create();
            for (size_t i = 0; i < ids.size(); ++i) {
                CefRefPtr<CefFrame> frame = browser->GetFrame(ids[i]);
                std::string text = frame->IsMain() ? "main" : "sub:" + frame->GetName().ToString();
                // Marks frames at least two levels below the main one: "b" inside subframe "a"
                // starts as "sub:b[nested]", while "a" itself stays "sub:a".
                if (!frame->IsMain() && frame->GetParent() && !frame->GetParent()->IsMain()) text += "[nested]";
                text += " " + frame->GetURL().ToString() + " ";
                CefRefPtr<CefV8Context> context = frame->GetV8Context();
                CefRefPtr<CefV8Value> value;
                CefRefPtr<CefV8Exception> exception;
                // With mark "m" and element text "hi" the entry ends in "m|hi". A missing context,
                // a script that throws (no mark, no element "t") or a non-string result gives "-",
                // so every frame still fills its slot. The value is tested before IsString is
                // called on it.
                if (context &&
                    context->Eval("mark + '|' + document.getElementById('t').textContent", value, exception) && value &&
                    value->IsString()) {
                    text += value->GetStringValue().ToString();
                } else {
                    text += "-";
                }
                list->SetString(i, text);
            }
            CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create("frames-reply");
            reply->GetArgumentList()->SetList(0, list);
            browser->SendProcessMessage(PID_BROWSER, reply);
            return true;
        }
        if (name == "events") {
            CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create("events-reply");
            // Asking neither logs an entry nor clears the log, so repeated requests return the
            // whole history again.
            reply->GetArgumentList()->SetList(0, EventList());
            browser->SendProcessMessage(PID_BROWSER, reply);
            return true;
        }
        return false;
    }

private:
    void Record(const std::string& event) { events_.push_back(event); }
    // Builds a fresh list per call, oldest event first; events recorded later do not alter a list
    // already sent.
    CefRefPtr<CefListValue> EventList() {
        CefRefPtr<CefListValue> list = CefListValue::Create();
        for (size_t i = 0; i < events_.size(); ++i) list->SetString(i, events_[i]);
        return list;
    }

    std::vector<std::string> events_;
    IMPLEMENT_REFCOUNTING(TestRenderApp);
};

}  // namespace

// In a render process CefExecuteProcess blocks until the process should exit, and its result
// becomes the exit code; app holds a reference to the handler throughout.
int main() {
    CefMainArgs args(GetModuleHandleW(NULL));
    CefRefPtr<CefApp> app = new TestRenderApp();
    return CefExecuteProcess(args, app, NULL);
}
