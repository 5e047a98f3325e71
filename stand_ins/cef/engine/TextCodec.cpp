/*
 * Converts text one code point at a time between UTF-16 and two byte forms: standard UTF-8, and
 * the form handed to Duktape, in which a surrogate is encoded on its own in three bytes. Both
 * forms share one encoder and one decoder, and a flag on the decoder decides whether encoded
 * surrogates survive or turn into U+FFFD. Malformed input does not stop a conversion: it yields
 * replacement characters and decoding goes on. No state is kept between calls.
 */
#include "TextCodec.h"

namespace cef_engine {
namespace {

const unsigned long kReplacement = 0xFFFD;

// Does not check cp: a surrogate is encoded like any other three-byte value, which the script form
// relies on, so strict UTF-8 callers must replace it first. U+4E2D gives E4 B8 AD.
void AppendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at pos (surrogate code points allowed when allowSurrogates); advances pos.
unsigned long DecodeUtf8(const unsigned char* s, size_t length, size_t& pos, bool allowSurrogates) {
    unsigned char c = s[pos];
    int extra;
    unsigned long cp;
    unsigned long minimum;
    if (c < 0x80) {
        ++pos;
        return c;
    } else if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
        // The smallest value that needs this length. A lower result is an overlong form, such as
        // C0 80 for 0, and is rejected after decoding.
        minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
        minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
        minimum = 0x10000;
    } else {
        ++pos;
        return kReplacement;
    }
    // The lead byte counts in length - pos, so more than extra bytes must remain. Only the lead
    // byte is skipped, and the rest is decoded afresh: E4 B8 at the end gives two U+FFFD.
    if (length - pos <= static_cast<size_t>(extra)) {
        ++pos;
        return kReplacement;
    }
    for (int i = 1; i <= extra; ++i) {
        unsigned char next = s[pos + i];
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return kReplacement;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    // The whole sequence is consumed before its value is judged, so a bad value such as C0 80
    // gives a single U+FFFD.
    pos += extra + 1;
    if (cp < minimum || cp > 0x10FFFF) return kReplacement;
    if (cp >= 0xD800 && cp <= 0xDFFF && !allowSurrogates) return kReplacement;
    return cp;
}

}  // namespace

void AppendCodePoint(std::wstring& out, unsigned long cp) {
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
        // U+1F600 leaves 0xF600, whose upper ten bits are 0x3D and lower ten 0x200, giving D83D
        // DE00.
        cp -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (cp >> 10));
        out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else if (cp > 0x10FFFF) {
        out += static_cast<wchar_t>(kReplacement);
    } else {
        out += static_cast<wchar_t>(cp);
    }
}

std::string Utf16ToUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned long c = static_cast<unsigned short>(text[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            unsigned long low = static_cast<unsigned short>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // Valid pairs were consumed above, so a surrogate that gets here stands alone.
        if (c >= 0xD800 && c <= 0xDFFF) c = kReplacement;
        AppendUtf8(out, c);
    }
    return out;
}

std::wstring Utf8ToUtf16(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t pos = 0;
    while (pos < text.size()) AppendCodePoint(out, DecodeUtf8(s, text.size(), pos, false));
    return out;
}

std::string Utf16ToScriptText(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    // Pairs are not joined: D83D DE00 becomes the six bytes ED A0 BD ED B8 80.
    for (wchar_t unit : text) AppendUtf8(out, static_cast<unsigned short>(unit));
    return out;
}

std::wstring ScriptTextToUtf16(const char* bytes, size_t length) {
    std::wstring out;
    if (!bytes) return out;
    // Enough for any input, as no sequence yields more units than it has bytes.
    out.reserve(length);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
    size_t pos = 0;
    while (pos < length) AppendCodePoint(out, DecodeUtf8(s, length, pos, true));
    return out;
}

std::wstring AsciiLower(std::wstring text) {
    // Only A to Z change, so the result does not depend on the locale.
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

std::string AsciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace cef_engine
