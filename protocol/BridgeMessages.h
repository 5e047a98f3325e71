#pragma once
// The bridge's process messages between the browser process (Brovix) and the render process (external),
// and the switch that tells a render process which browser process started it. Both sides include this
// header; the texts are the wire names and never change. Constants only; any thread.

#include <cstddef>

// Render -> browser: a page call [id, object, method, params, render process token].
constexpr char kJsBridgeMessageName[] = "cef.JsBridgeMessageName";
// Browser -> render: the replies to a page call [id, data, render process token]. Call ids are counted per render
// process, and a browser's render process can be replaced (it crashed, or a navigation moved the browser to a new
// one); the runtime hands the messages sent meanwhile to the new process, whose id may be the old one's again. A
// reply echoes the token of the process its call came from (a text no other process has), and any other process
// drops it.
constexpr char kJsBridgeSuccMessageName[] = "cef.JsBridgeSuccMessageName";
constexpr char kJsBridgeFailMessageName[] = "cef.JsBridgeFailMessageName";
constexpr char kJsBridgeListenerMessageName[] = "cef.JsBridgeListenerMessageName";
// Browser -> render: the page call [id, "", render process token] ended without an answer (its host method released it
// unanswered, or no method took it); no success or failure reply comes for it.
constexpr char kJsBridgeEndMessageName[] = "cef.JsBridgeEndMessageName";

// Render -> browser, when a browser appears in the render process: [the render process's id]. The browser
// side's sync channel admits on its pipe only the process the runtime's own messages came from.
constexpr char kJsBridgeChannelPeerMessageName[] = "cef.JsBridgeChannelPeerMessageName";

// Index in the runtime's start-up data of a new render process (OnRenderProcessThreadCreated's list) of the
// string that keys the sync channels' object names.
constexpr int kChannelKeyExtraInfoIndex = 0;

// Argument positions of a page call: [call id, object, method, params, render process token (a string)].
constexpr int kJsBridgeCallIdIndex = 0;
constexpr int kJsBridgeCallObjectIndex = 1;
constexpr int kJsBridgeCallMethodIndex = 2;
constexpr int kJsBridgeCallParamsIndex = 3;
constexpr int kJsBridgeCallProcessIndex = 4;
// Argument index of the render process token in a reply (the call's, unchanged).
constexpr int kJsBridgeReplyProcessIndex = 2;
// The longest token a render process of ours makes (32 hexadecimal digits, or its id with its creation time).
constexpr size_t kMaxRenderTokenLength = 64;

// Switch on a render process's command line: the browser process's id in decimal.
constexpr char kBrowserProcessIdSwitch[] = "brower-process-id";
