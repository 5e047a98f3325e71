// The secret part of the channel object names: made once by the browser process and handed to its render
// processes on the runtime's own start-up path, so that two shops or browsers never meet on one name and a
// process that only guesses names cannot make a channel's objects first. It is no secret from the user's own
// processes: the session's object directory lists the names. Any thread.
#pragma once

#include <string>

// The browser process's key: 32 lower-case hexadecimal digits from the system's random source, made on first
// use; empty when the system gives no random bytes.
const std::string& BrowserProcessChannelKey();
// True for a key as BrowserProcessChannelKey makes them (what a render process accepts from its start-up data).
bool IsWellFormedChannelKey(const std::string& key);
