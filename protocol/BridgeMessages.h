#pragma once
// The bridge's process messages between the browser process (Brovix) and the render process (external),
// and the switch that tells a render process which browser process started it. Both sides include this
// header; the texts are the wire names and never change. Constants only; any thread.

// Render -> browser: a page call [id, object, method, params].
constexpr char kJsBridgeMessageName[] = "cef.JsBridgeMessageName";
// Browser -> render: the replies to a page call [id, data].
constexpr char kJsBridgeSuccMessageName[] = "cef.JsBridgeSuccMessageName";
constexpr char kJsBridgeFailMessageName[] = "cef.JsBridgeFailMessageName";
constexpr char kJsBridgeListenerMessageName[] = "cef.JsBridgeListenerMessageName";

// Switch on a render process's command line: the browser process's id in decimal.
constexpr char kBrowserProcessIdSwitch[] = "brower-process-id";
