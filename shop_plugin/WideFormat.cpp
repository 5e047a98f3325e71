/*
 * Turns a printf-style format and its arguments into a wide string by trying larger and larger
 * buffers. FormatWide only packs its variable arguments for FormatWideV. A null format and running
 * out of buffers both give the same empty string, so callers cannot tell a failure from an empty
 * result.
 */
#include "WideFormat.h"

#include <cwchar>
#include <new>
#include <vector>

namespace {
const size_t kFirstBufferSize = 1024;
const size_t kMaxBufferSize = 16u * 1024u * 1024u;
}  // namespace

std::wstring EmptyWideString() {
    static const std::wstring empty;
    return empty;
}

std::wstring FormatWideV(const wchar_t* format, va_list arguments) {
    if (!format) return EmptyWideString();
    std::vector<wchar_t> buffer;
    for (size_t size = kFirstBufferSize; size <= kMaxBufferSize; size *= 2) {
        try {
            buffer.assign(size, L'\0');
        } catch (const std::bad_alloc&) {
            return EmptyWideString();
        }
        // Each try reads a fresh copy, because a va_list that one formatting call has consumed
        // cannot be read again by the next.
        va_list copy;
        va_copy(copy, arguments);
        const int written = _vsnwprintf(buffer.data(), size, format, copy);
        va_end(copy);
        // The Microsoft run time reports a text that does not fit with -1, the MinGW one with its full length.
        if (written >= 0 && static_cast<size_t>(written) < size)
            return std::wstring(buffer.data(), static_cast<size_t>(written));
    }
    return EmptyWideString();
}

std::wstring FormatWide(const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::wstring text = FormatWideV(format, arguments);
    va_end(arguments);
    return text;
}
