// The runtime's C string functions: UTF-16 storage with UTF-8 and ASCII conversion. Any thread.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "include/internal/cef_string_types.h"
#include "include/internal/cef_time.h"

namespace {

// Each function matches the new[] of its character type. Its pointer is stored in the string's
// dtor field, so whoever clears the string releases the buffer with the right deallocator.
void FreeUtf16(char16* str) { delete[] str; }
void FreeUtf8(char* str) { delete[] str; }
void FreeWide(wchar_t* str) { delete[] str; }

// Returns 0 only when output is null. A null or empty source succeeds and leaves output cleared.
template <typename Char, typename Struct>
int SetString(const Char* src, size_t src_len, Struct* output, int copy, void (*dtor)(Char*)) {
    if (!output) return 0;
    // The old value is released before src is read, so src must not point into a buffer that
    // output owns.
    if (output->dtor && output->str) output->dtor(output->str);
    output->str = NULL;
    output->length = 0;
    output->dtor = NULL;
    if (!src || src_len == 0) return 1;
    // The copy gets a terminating zero that length does not count; zeros inside the text are kept.
    if (copy) {
        Char* buffer = new Char[src_len + 1];
        memcpy(buffer, src, src_len * sizeof(Char));
        buffer[src_len] = 0;
        output->str = buffer;
        output->dtor = dtor;
    } else {
        // Borrowed text: dtor stays NULL, so clearing will not free it, and the caller must keep
        // src alive for as long as output is used.
        output->str = const_cast<Char*>(src);
    }
    output->length = src_len;
    return 1;
}

// Resets the fields after freeing, so clearing twice is harmless. The struct itself is not freed.
template <typename Struct>
void ClearString(Struct* str) {
    if (!str) return;
    if (str->dtor && str->str) str->dtor(str->str);
    str->str = NULL;
    str->length = 0;
    str->dtor = NULL;
}

// Decodes one code point of UTF-8 at src[i]; returns U+FFFD for invalid or truncated sequences.
unsigned DecodeUtf8(const unsigned char* src, size_t len, size_t& i, bool& valid) {
    // Needs i < len. At least this byte is consumed on every call, so the caller's loop always
    // advances. valid is only ever set to false, which lets one flag cover a whole string.
    unsigned char c = src[i++];
    if (c < 0x80) return c;
    int extra = 0;
    unsigned cp = 0;
    // min is the smallest code point that needs this sequence length, which exposes overlong
    // forms: C0 80 decodes to 0, below 0x80, and is rejected.
    unsigned min = 0;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        valid = false;
        return 0xFFFD;
    }
    for (int k = 0; k < extra; ++k) {
        // The byte that breaks the sequence is not consumed but decoded afresh on the next call:
        // E2 41 gives U+FFFD and then "A".
        if (i >= len || (src[i] & 0xC0) != 0x80) {
            valid = false;
            return 0xFFFD;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (src[i++] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        valid = false;
        return 0xFFFD;
    }
    return cp;
}

}  // namespace

extern "C" {

int cef_string_utf16_set(const char16* src, size_t src_len, cef_string_utf16_t* output, int copy) {
    return SetString(src, src_len, output, copy, FreeUtf16);
}
int cef_string_utf8_set(const char* src, size_t src_len, cef_string_utf8_t* output, int copy) {
    return SetString(src, src_len, output, copy, FreeUtf8);
}
int cef_string_wide_set(const wchar_t* src, size_t src_len, cef_string_wide_t* output, int copy) {
    return SetString(src, src_len, output, copy, FreeWide);
}
void cef_string_utf16_clear(cef_string_utf16_t* str) { ClearString(str); }
void cef_string_utf8_clear(cef_string_utf8_t* str) { ClearString(str); }
void cef_string_wide_clear(cef_string_wide_t* str) { ClearString(str); }

// A null pointer counts as an empty string, and a prefix sorts before the longer text. The order
// is by UTF-16 unit, so a surrogate pair sorts below U+E000 although its code point is higher.
int cef_string_utf16_cmp(const cef_string_utf16_t* str1, const cef_string_utf16_t* str2) {
    size_t len1 = str1 ? str1->length : 0;
    size_t len2 = str2 ? str2->length : 0;
    size_t n = len1 < len2 ? len1 : len2;
    for (size_t i = 0; i < n; ++i) {
        unsigned a = static_cast<unsigned short>(str1->str[i]);
        unsigned b = static_cast<unsigned short>(str2->str[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    if (len1 == len2) return 0;
    return len1 < len2 ? -1 : 1;
}

int cef_string_utf8_to_utf16(const char* src, size_t src_len, cef_string_utf16_t* output) {
    if (!output) return 0;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(src);
    // Large enough for any input: no byte yields more than one unit, since a four-byte sequence
    // becomes two.
    char16* buffer = new char16[src_len * 2 + 1];
    size_t n = 0;
    bool valid = true;
    for (size_t i = 0; i < src_len;) {
        unsigned cp = DecodeUtf8(in, src_len, i, valid);
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D
            // and whose lower ten bits 0x200 give DE00.
            cp -= 0x10000;
            buffer[n++] = static_cast<char16>(0xD800 + (cp >> 10));
            buffer[n++] = static_cast<char16>(0xDC00 + (cp & 0x3FF));
        } else {
            buffer[n++] = static_cast<char16>(cp);
        }
    }
    buffer[n] = 0;
    ClearString(output);
    // An empty result is stored as a NULL str with length 0, not as an allocated empty buffer.
    if (n == 0) {
        delete[] buffer;
    } else {
        output->str = buffer;
        output->length = n;
        output->dtor = FreeUtf16;
    }
    // A 0 here means that something was replaced by U+FFFD; output still holds the converted text.
    return valid ? 1 : 0;
}

int cef_string_utf16_to_utf8(const char16* src, size_t src_len, cef_string_utf8_t* output) {
    if (!output) return 0;
    // Three bytes per unit is the worst case: a surrogate pair needs four bytes but uses up two
    // units.
    char* buffer = new char[src_len * 3 + 1];
    size_t n = 0;
    bool valid = true;
    for (size_t i = 0; i < src_len; ++i) {
        unsigned cp = static_cast<unsigned short>(src[i]);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < src_len) {
            unsigned lo = static_cast<unsigned short>(src[i + 1]);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // Joins the pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
                // increment skips the low half.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) {  // unpaired surrogate
            cp = 0xFFFD;
            valid = false;
        }
        if (cp < 0x80) {
            buffer[n++] = static_cast<char>(cp);
        } else if (cp < 0x800) {
            buffer[n++] = static_cast<char>(0xC0 | (cp >> 6));
            buffer[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // Three-byte form: U+20AC becomes E2 82 AC.
            buffer[n++] = static_cast<char>(0xE0 | (cp >> 12));
            buffer[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            buffer[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            buffer[n++] = static_cast<char>(0xF0 | (cp >> 18));
            buffer[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            buffer[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            buffer[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    buffer[n] = 0;
    ClearString(output);
    if (n == 0) {
        delete[] buffer;
    } else {
        output->str = buffer;
        output->length = n;
        output->dtor = FreeUtf8;
    }
    return valid ? 1 : 0;
}

// wchar_t is a 16-bit UTF-16 unit on Windows, so this and the reverse function copy units without
// converting or validating them.
int cef_string_wide_to_utf16(const wchar_t* src, size_t src_len, cef_string_utf16_t* output) {
    return cef_string_utf16_set(src, src_len, output, 1);
}
int cef_string_utf16_to_wide(const char16* src, size_t src_len, cef_string_wide_t* output) {
    return cef_string_wide_set(src, src_len, output, 1);
}

int cef_string_ascii_to_utf16(const char* src, size_t src_len, cef_string_utf16_t* output) {
    if (!output) return 0;
    ClearString(output);
    if (!src || src_len == 0) return 1;
    char16* buffer = new char16[src_len + 1];
    // The cast to unsigned char prevents sign extension: byte E9 becomes 00E9, not FFE9. Bytes
    // above 0x7F are not rejected.
    for (size_t i = 0; i < src_len; ++i) buffer[i] = static_cast<unsigned char>(src[i]);
    buffer[src_len] = 0;
    output->str = buffer;
    output->length = src_len;
    output->dtor = FreeUtf16;
    return 1;
}

cef_string_userfree_utf16_t cef_string_userfree_utf16_alloc() {
    cef_string_utf16_t* str = new cef_string_utf16_t;
    // new leaves this plain struct uninitialised, and ClearString would otherwise call a garbage
    // dtor.
    memset(str, 0, sizeof(*str));
    return str;
}

// Frees both the text and the struct, so it is only for strings from the alloc function above.
void cef_string_userfree_utf16_free(cef_string_userfree_utf16_t str) {
    if (!str) return;
    ClearString(str);
    delete str;
}

int cef_time_to_timet(const cef_time_t* cef_time, time_t* time) {
    if (!cef_time || !time) return 0;
    // struct tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2. The
    // millisecond and day_of_week fields are not used.
    struct tm t = {};
    t.tm_year = cef_time->year - 1900;
    t.tm_mon = cef_time->month - 1;
    t.tm_mday = cef_time->day_of_month;
    t.tm_hour = cef_time->hour;
    t.tm_min = cef_time->minute;
    t.tm_sec = cef_time->second;
    // Reads the fields as UTC, not local time. On failure the caller's value is left untouched.
    time_t value = _mkgmtime(&t);
    if (value == static_cast<time_t>(-1)) return 0;
    *time = value;
    return 1;
}

// The result is in UTC, with millisecond 0 because time_t counts whole seconds. When gmtime_s
// rejects the time, cef_time is left unchanged.
int cef_time_from_timet(time_t time, cef_time_t* cef_time) {
    if (!cef_time) return 0;
    struct tm t = {};
    if (gmtime_s(&t, &time) != 0) return 0;
    cef_time->year = t.tm_year + 1900;
    cef_time->month = t.tm_mon + 1;
    cef_time->day_of_week = t.tm_wday;
    cef_time->day_of_month = t.tm_mday;
    cef_time->hour = t.tm_hour;
    cef_time->minute = t.tm_min;
    cef_time->second = t.tm_sec;
    cef_time->millisecond = 0;
    return 1;
}

int cef_time_now(cef_time_t* cef_time) { return cef_time_from_timet(::time(NULL), cef_time); }

}  // extern "C"
