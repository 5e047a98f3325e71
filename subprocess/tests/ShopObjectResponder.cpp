/*
 * Answers bridge requests by fixed rules: OnSyncProcessMessage passes each one through
 * ServeSyncRequest to Answer, which records the types it knows and then decides whether to write a
 * reply. One mutex guards the record and the last printed text, since tests read them from another
 * thread.
 */
#include "ShopObjectResponder.h"

#include "SyncServing.h"

void ShopObjectResponder::OnSyncProcessMessage(int /*browserId*/, SyncChannel* channel, HANDLE replyEvent) {
    ServeSyncRequest(channel, replyEvent,
                     [this](SyncMessage& request, SyncMessageBuffer* answer) { return Answer(request, answer); });
}

bool ShopObjectResponder::Answer(SyncMessage& request, SyncMessageBuffer* answer) {
    std::string object, method, params;
    switch (request.type) {
        case SYNC_MSG_REQUIRE:
            request.payload.ReadString(object);
            Record("require " + object);
            if (object != "ShopObject") return false;
            answer->WriteString("changePos:1;mouseDown:0;");
            return true;
        case SYNC_MSG_INVOKE_METHOD:
            // The fields must be read in this order: object, method, parameters.
            request.payload.ReadString(object);
            request.payload.ReadString(method);
            request.payload.ReadString(params);
            Record("invokeMethod " + object + "." + method + "(" + params + ")");
            if (object != "ShopObject") return false;
            // Method "changePos" with parameters "1,2" is answered "changePos(1,2)".
            answer->WriteString(method == "lastLog"  ? LastLog()
                                : method == "silent" ? ""
                                                     : method + "(" + params + ")");
            return true;
        case SYNC_MSG_PRINT_LOG: {
            std::string text;
            request.payload.ReadString(text);
            Record("printLog " + text);
            // Locked only after Record has returned, because Record takes the same non-recursive
            // mutex.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lastLog = text;
            return false;
        }
        default:
            return false;
    }
}

std::string ShopObjectResponder::LastLog() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastLog;
}

std::vector<std::string> ShopObjectResponder::TakeRequests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> taken;
    // Swapping under the lock empties the record in one step, so no request is lost or returned
    // twice.
    taken.swap(m_requests);
    return taken;
}

void ShopObjectResponder::Record(const std::string& request) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(request);
}
