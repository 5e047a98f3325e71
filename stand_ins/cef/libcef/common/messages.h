// Message types on the pipe between the browser process and a render process. Payloads are WireWriter
// data; the comment lists their fields in order. A frame id of 0 or the browser id names the main frame.
#pragma once

#include <cstdint>

namespace cef_stand_in {

enum MessageType : uint32_t {
    // Browser to render process.
    kMsgInit = 1,           // extra_info list
    kMsgBrowserCreated,     // i32 browser id, u32 is_popup, u32 windowless, u32 web security
    kMsgLoadDocument,       // i64 navigation id, str url, str text (UTF-8), i32 http status, i64 frame id,
                            // i32 entries of the browser's history
    kMsgProcessMessage,     // str name, list arguments (both directions)
    kMsgExecuteJavaScript,  // str code, str script url, i32 start line, i64 frame id
    kMsgSelectAll,          //
    kMsgFetchReply,         // u32 request id, u32 ok, str body
    kMsgViewSize,           // i32 width, i32 height (windowless and windowed views)
    kMsgMouseClick,         // i32 x, i32 y, u32 modifiers, i32 button, u32 mouse up, i32 click count
    kMsgMouseMove,          // i32 x, i32 y, u32 modifiers, u32 mouse leave
    kMsgMouseWheel,         // i32 x, i32 y, u32 modifiers, i32 dx, i32 dy
    kMsgKey,                // i32 type, u32 modifiers, i32 windows key code, i32 native key code, u32 system key,
                            // u32 character, u32 unmodified character
    kMsgFocus,              // u32 set focus
    kMsgCaptureLost,        //
    kMsgCloseBrowser,       //

    // Render process to browser.
    kMsgLoadDone = 100,  // i64 navigation id, i64 frame id
    kMsgFetch,           // u32 request id, str url
    kMsgPaint,           // i32 width, i32 height, u32 rect count, rects (i32 x, y, w, h), bytes pixels
    kMsgCursor,          // str css cursor keyword
    kMsgOpenWindow,      // str url, str target name, i64 opener frame id, the window features: i32 x, u32 x set,
                         // i32 y, u32 y set, i32 width, u32 width set, i32 height, u32 height set, u32 menu bar,
                         // u32 status bar, u32 tool bar, u32 location bar, u32 scroll bars, u32 resizable,
                         // u32 full screen
    kMsgNavigate,        // str url, i64 frame id
    kMsgConsole,         // str level, str text
    kMsgFrameAttached,   // i64 frame id, i64 parent frame id, str name, str url: an <iframe> to load
    kMsgFrameDetached,   // i64 frame id: its element left the document, or its parent's document went
    kMsgCloseContents,   // the page's main frame asks to close its window (window.close)
};

}  // namespace cef_stand_in
