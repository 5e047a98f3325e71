#include "ShopObjectResponder.h"

void ShopObjectResponder::OnSyncProcessMessage(int /*browserId*/, SyncChannel* channel, HANDLE replyEvent) {
    SyncMessage request;
    if (channel && ReadSyncMessage(channel, &request)) {
        std::string object, method, params;
        SyncMessageBuffer answer;
        bool answered = false;
        switch (request.type) {
            case SYNC_MSG_REQUIRE:
                request.payload.ReadString(object);
                if (object == "ShopObject") {
                    answer.WriteString("changePos:1;mouseDown:0;");
                    answered = true;
                }
                break;
            case SYNC_MSG_INVOKE_METHOD:
                request.payload.ReadString(object);
                request.payload.ReadString(method);
                request.payload.ReadString(params);
                if (object == "ShopObject") {
                    answer.WriteString(method == "lastLog"  ? LastLog()
                                       : method == "silent" ? ""
                                                            : method + "(" + params + ")");
                    answered = true;
                }
                break;
            case SYNC_MSG_PRINT_LOG: {
                std::string text;
                request.payload.ReadString(text);
                std::lock_guard<std::mutex> lock(m_mutex);
                m_lastLog = text;
                break;
            }
            default:
                break;
        }
        if (answered) WriteSyncMessage(channel, SYNC_MSG_REPLY, answer);
    }
    if (replyEvent) SetEvent(replyEvent);
}

std::string ShopObjectResponder::LastLog() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastLog;
}
