// CefStringUTF16: the C++ wrapper around cef_string_utf16_t. It either owns its structure or refers to
// one that somebody else owns (for instance a string field of a settings structure). Not thread-safe.
#ifndef CEF_INCLUDE_INTERNAL_CEF_STRING_WRAPPERS_H_
#define CEF_INCLUDE_INTERNAL_CEF_STRING_WRAPPERS_H_

#include <cstring>
#include <cwchar>
#include <string>

#include "include/internal/cef_string_types.h"

// Pairs a pointer to a UTF-16 structure with a flag telling whether this object must free it.
// Writers go through AllocIfNeeded, which creates an owned structure only when none is attached,
// so writing to a wrapper that refers to a foreign structure changes that structure in place.
// Readers accept a missing structure and treat it as empty text. UTF-8 is converted by the C
// functions, while wide text is used as it is.
class CefStringUTF16 {
public:
    typedef char16 char_type;
    typedef cef_string_utf16_t struct_type;
    typedef std::wstring StringType;

    CefStringUTF16() : string_(NULL), owner_(false) {}
    // The copy gets its own buffer even when the source merely refers to a foreign structure. An
    // empty source leaves string_ null.
    CefStringUTF16(const CefStringUTF16& str) : string_(NULL), owner_(false) {
        FromString(str.c_str(), str.length(), true);
    }
    CefStringUTF16(const std::string& src) : string_(NULL), owner_(false) { FromString(src); }
    CefStringUTF16(const char* src) : string_(NULL), owner_(false) {
        if (src) FromString(std::string(src));
    }
    CefStringUTF16(const std::wstring& src) : string_(NULL), owner_(false) { FromWString(src); }
    CefStringUTF16(const wchar_t* src) : string_(NULL), owner_(false) {
        if (src) FromString(src, wcslen(src), true);
    }
    // With copy false this object owns the structure but its buffer is just a reference to src,
    // which must stay alive as long as the text is used.
    CefStringUTF16(const char_type* src, size_t src_len, bool copy) : string_(NULL), owner_(false) {
        if (src && src_len > 0) FromString(src, src_len, copy);
    }
    // Refers to an existing structure without taking ownership: writes through this object change it.
    CefStringUTF16(const struct_type* src) : string_(const_cast<struct_type*>(src)), owner_(false) {}
    virtual ~CefStringUTF16() { ClearAndFree(); }

    const char_type* c_str() const { return string_ ? string_->str : NULL; }
    size_t length() const { return string_ ? string_->length : 0; }
    size_t size() const { return length(); }
    bool empty() const { return length() == 0; }

    // Empty text sorts before any other, and a null structure equals a zero-length one. Settling
    // these cases first keeps null structures away from the C comparison.
    int compare(const CefStringUTF16& str) const {
        if (empty() && str.empty()) return 0;
        if (empty()) return -1;
        if (str.empty()) return 1;
        return cef_string_utf16_cmp(GetStruct(), str.GetStruct());
    }

    // Empties the text but keeps the structure attached, unlike ClearAndFree.
    void clear() {
        if (string_) cef_string_utf16_clear(string_);
    }
    void swap(CefStringUTF16& str) {
        struct_type* s = string_;
        bool o = owner_;
        string_ = str.string_;
        owner_ = str.owner_;
        str.string_ = s;
        str.owner_ = o;
    }

    bool IsOwner() const { return owner_; }
    const struct_type* GetStruct() const { return string_; }
    struct_type* GetWritableStruct() {
        AllocIfNeeded();
        return string_;
    }
    // A structure that is merely referred to is forgotten, not cleared, so its owner keeps the
    // text.
    void ClearAndFree() {
        struct_type* owned = owner_ ? string_ : NULL;
        string_ = NULL;
        owner_ = false;
        if (owned) {
            cef_string_utf16_clear(owned);
            delete owned;
        }
    }
    // With owner true, str must have been allocated with new, because ClearAndFree releases it
    // with delete.
    void Attach(struct_type* str, bool owner) {
        ClearAndFree();
        string_ = str;
        owner_ = owner;
    }
    void AttachToUserFree(cef_string_userfree_utf16_t str) {
        ClearAndFree();
        if (!str) return;
        AllocIfNeeded();
        *string_ = *str;  // take over the buffer
        // The buffer now belongs to string_. Blanking the source keeps the free call below from
        // releasing it.
        str->str = NULL;
        str->length = 0;
        str->dtor = NULL;
        cef_string_userfree_utf16_free(str);
    }
    // Frees nothing: whoever detaches an owned structure takes over the duty to free it.
    void Detach() {
        string_ = NULL;
        owner_ = false;
    }
    // Returns NULL for empty text, so callers must expect it. Otherwise the result is a separate
    // copy that the caller frees with cef_string_userfree_utf16_free.
    cef_string_userfree_utf16_t DetachToUserFree() {
        if (empty()) return NULL;
        cef_string_userfree_utf16_t str = cef_string_userfree_utf16_alloc();
        cef_string_utf16_set(c_str(), length(), str, 1);
        ClearAndFree();
        return str;
    }

    bool FromString(const char_type* src, size_t src_len, bool copy) {
        // Null or zero-length input counts as success and allocates nothing.
        if (src == NULL || src_len == 0) {
            clear();
            return true;
        }
        AllocIfNeeded();
        return cef_string_utf16_set(src, src_len, string_, copy) ? true : false;
    }

    // UTF-8 text in and out.
    std::string ToString() const {
        if (empty()) return std::string();
        cef_string_utf8_t out = {NULL, 0, NULL};
        cef_string_utf16_to_utf8(c_str(), length(), &out);
        // Passing the length keeps embedded NUL characters, and the "" fallback avoids building a
        // std::string from a null pointer.
        std::string result(out.str ? out.str : "", out.length);
        cef_string_utf8_clear(&out);
        return result;
    }
    bool FromString(const std::string& str) {
        if (str.empty()) {
            clear();
            return true;
        }
        AllocIfNeeded();
        return cef_string_utf8_to_utf16(str.c_str(), str.length(), string_) ? true : false;
    }

    // Works without conversion because char16 and wchar_t are the same 16-bit unit on Windows.
    std::wstring ToWString() const { return empty() ? std::wstring() : std::wstring(c_str(), length()); }
    bool FromWString(const std::wstring& str) { return FromString(str.c_str(), str.length(), true); }

    std::wstring ToString16() const { return ToWString(); }
    bool FromString16(const std::wstring& str) { return FromWString(str); }

    bool FromASCII(const char* str) {
        size_t len = str ? strlen(str) : 0;
        if (len == 0) {
            clear();
            return true;
        }
        AllocIfNeeded();
        return cef_string_ascii_to_utf16(str, len, string_) ? true : false;
    }

    bool operator<(const CefStringUTF16& str) const { return compare(str) < 0; }
    bool operator<=(const CefStringUTF16& str) const { return compare(str) <= 0; }
    bool operator>(const CefStringUTF16& str) const { return compare(str) > 0; }
    bool operator>=(const CefStringUTF16& str) const { return compare(str) >= 0; }
    bool operator==(const CefStringUTF16& str) const { return compare(str) == 0; }
    bool operator!=(const CefStringUTF16& str) const { return compare(str) != 0; }

    CefStringUTF16& operator=(const CefStringUTF16& str) {
        // Without this check the source buffer would also be the destination being replaced.
        if (this != &str) FromString(str.c_str(), str.length(), true);
        return *this;
    }
    operator std::string() const { return ToString(); }
    CefStringUTF16& operator=(const std::string& str) {
        FromString(str);
        return *this;
    }
    CefStringUTF16& operator=(const char* str) {
        FromString(std::string(str ? str : ""));
        return *this;
    }
    operator std::wstring() const { return ToWString(); }
    CefStringUTF16& operator=(const std::wstring& str) {
        FromWString(str);
        return *this;
    }
    CefStringUTF16& operator=(const wchar_t* str) {
        FromString(str, str ? wcslen(str) : 0, true);
        return *this;
    }

private:
    void AllocIfNeeded() {
        if (string_ == NULL) {
            string_ = new struct_type;
            // Zeroing gives the C functions an empty structure with no stale buffer or dtor to act
            // on.
            memset(string_, 0, sizeof(struct_type));
            owner_ = true;
        }
    }

    struct_type* string_;
    bool owner_;
};

#endif  // CEF_INCLUDE_INTERNAL_CEF_STRING_WRAPPERS_H_
