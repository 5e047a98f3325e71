// CefListValueImpl, CefBinaryValueImpl and CefProcessMessageImpl: the runtime's value containers. One
// thread at a time uses a container; the owner (whoever created it, or the message it belongs to) decides.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "include/cef_process_message.h"
#include "include/cef_values.h"

namespace cef_stand_in {

// Keeps its own copy of the bytes in a std::string with an explicit length, so the caller's buffer
// may go away after construction and zero bytes inside the data survive.
class CefBinaryValueImpl : public CefBinaryValue {
public:
    CefBinaryValueImpl(const void* data, size_t size) : data_(static_cast<const char*>(data), size) {}
    bool IsValid() OVERRIDE { return true; }
    bool IsOwned() OVERRIDE { return owned_; }
    // The copy shares nothing with this value and starts with owned_ false, whatever this one's
    // flag says.
    CefRefPtr<CefBinaryValue> Copy() OVERRIDE { return new CefBinaryValueImpl(data_.data(), data_.size()); }
    size_t GetSize() OVERRIDE { return data_.size(); }
    size_t GetData(void* buffer, size_t buffer_size, size_t data_offset) OVERRIDE;
    // Gives a reference into this value, valid only as long as the value itself lives.
    const std::string& bytes() const { return data_; }
    bool owned_ = false;

private:
    std::string data_;
    IMPLEMENT_REFCOUNTING(CefBinaryValueImpl);
};

class CefListValueImpl : public CefListValue {
public:
    CefListValueImpl() {}
    bool IsValid() OVERRIDE { return true; }
    bool IsOwned() OVERRIDE { return owned_; }
    bool IsReadOnly() OVERRIDE { return read_only_; }
    bool IsSame(CefRefPtr<CefListValue> that) OVERRIDE { return that.get() == this; }
    bool IsEqual(CefRefPtr<CefListValue> that) OVERRIDE;
    CefRefPtr<CefListValue> Copy() OVERRIDE;
    bool SetSize(size_t size) OVERRIDE;
    size_t GetSize() OVERRIDE { return items_.size(); }
    bool Clear() OVERRIDE;
    bool Remove(size_t index) OVERRIDE;
    CefValueType GetType(size_t index) OVERRIDE;
    bool GetBool(size_t index) OVERRIDE;
    int GetInt(size_t index) OVERRIDE;
    double GetDouble(size_t index) OVERRIDE;
    CefString GetString(size_t index) OVERRIDE;
    CefRefPtr<CefBinaryValue> GetBinary(size_t index) OVERRIDE;
    CefRefPtr<CefListValue> GetList(size_t index) OVERRIDE;
    bool SetNull(size_t index) OVERRIDE;
    bool SetBool(size_t index, bool value) OVERRIDE;
    bool SetInt(size_t index, int value) OVERRIDE;
    bool SetDouble(size_t index, double value) OVERRIDE;
    bool SetString(size_t index, const CefString& value) OVERRIDE;
    bool SetBinary(size_t index, CefRefPtr<CefBinaryValue> value) OVERRIDE;
    bool SetList(size_t index, CefRefPtr<CefListValue> value) OVERRIDE;

    // Makes this list and every nested list read-only (a sent message's arguments).
    void SetReadOnly();
    bool owned_ = false;

private:
    // A fresh Item is a null entry. The value fields stand side by side instead of sharing
    // storage, so the string and the two references clean up after themselves when the Item goes.
    struct Item {
        CefValueType type = VTYPE_NULL;
        bool b = false;
        int i = 0;
        double d = 0;
        CefString s;
        CefRefPtr<CefBinaryValue> binary;
        CefRefPtr<CefListValue> list;
    };
    Item* Slot(size_t index);  // grows the list; null when read-only
    // With three items, index 2 gives the last one and index 3 gives null. The pointer may go
    // stale when items_ changes size, so it must not be kept across such a change.
    Item* At(size_t index) { return index < items_.size() ? &items_[index] : nullptr; }

    std::vector<Item> items_;
    bool read_only_ = false;
    IMPLEMENT_REFCOUNTING(CefListValueImpl);
};

// Pairs a name with a list of arguments. It has no read-only flag of its own: the state is the
// list's, so args_ must not be null when IsReadOnly is called.
class CefProcessMessageImpl : public CefProcessMessage {
public:
    CefProcessMessageImpl(const CefString& name, CefRefPtr<CefListValue> args);
    bool IsValid() OVERRIDE { return true; }
    bool IsReadOnly() OVERRIDE { return args_->IsReadOnly(); }
    CefRefPtr<CefProcessMessage> Copy() OVERRIDE;
    CefString GetName() OVERRIDE { return name_; }
    // Hands out the message's own list, not a copy, so making that list read-only makes the
    // message read-only.
    CefRefPtr<CefListValue> GetArgumentList() OVERRIDE { return args_; }

private:
    CefString name_;
    CefRefPtr<CefListValue> args_;
    IMPLEMENT_REFCOUNTING(CefProcessMessageImpl);
};

}  // namespace cef_stand_in
