// The browser side of the bridge for the render side's tests, reduced to one host object "ShopObject":
// serves the page's synchronous requests on the IPC library's thread and answers its asynchronous
// calls. Owned by the test's browser-process stand-in; thread-safe.
//   require "ShopObject"            -> "changePos:1;mouseDown:0;"   (other names: no answer)
//   invokeMethod "ShopObject", m, p -> "m(p)"; m == "lastLog" -> the last printLog text;
//                                      m == "silent" -> ""          (other objects: no answer)
//   printLog t                      -> remembered, no answer
// Every request that reaches it is recorded, in the order served ("require o", "invokeMethod o.m(p)",
// "printLog t").
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "SyncChannel.h"

class ShopObjectResponder : public ISyncProcessMessageListener {
public:
    void OnSyncProcessMessage(int browserId, SyncChannel* channel, HANDLE replyEvent) override;
    std::string LastLog();
    // The requests recorded since the last call.
    std::vector<std::string> TakeRequests();

private:
    bool Answer(SyncMessage& request, SyncMessageBuffer* answer);
    void Record(const std::string& request);

    std::mutex m_mutex;
    std::string m_lastLog;
    std::vector<std::string> m_requests;
};
