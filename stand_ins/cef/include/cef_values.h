// Value containers that travel between processes.
#ifndef CEF_INCLUDE_CEF_VALUES_H_
#define CEF_INCLUDE_CEF_VALUES_H_

#include <vector>

#include "include/cef_base.h"

class CefListValue;

typedef cef_value_type_t CefValueType;

// Binary data. Implemented by the runtime.
class CefBinaryValue : public virtual CefBase {
public:
    static CefRefPtr<CefBinaryValue> Create(const void* data, size_t data_size);
    virtual bool IsValid() = 0;
    virtual bool IsOwned() = 0;
    virtual CefRefPtr<CefBinaryValue> Copy() = 0;
    virtual size_t GetSize() = 0;
    virtual size_t GetData(void* buffer, size_t buffer_size, size_t data_offset) = 0;
};

// An ordered list of values (null, bool, int, double, string, binary, list). Implemented by the runtime;
// one thread at a time; a list that belongs to a message that was sent is read-only.
class CefListValue : public virtual CefBase {
public:
    static CefRefPtr<CefListValue> Create();

    virtual bool IsValid() = 0;
    virtual bool IsOwned() = 0;
    virtual bool IsReadOnly() = 0;
    virtual bool IsSame(CefRefPtr<CefListValue> that) = 0;
    virtual bool IsEqual(CefRefPtr<CefListValue> that) = 0;
    virtual CefRefPtr<CefListValue> Copy() = 0;

    // Grows (with null values) or shrinks the list.
    virtual bool SetSize(size_t size) = 0;
    virtual size_t GetSize() = 0;
    virtual bool Clear() = 0;
    virtual bool Remove(size_t index) = 0;
    virtual CefValueType GetType(size_t index) = 0;

    // Reading a missing index or a value of another type gives false, 0, 0.0, an empty string or null.
    virtual bool GetBool(size_t index) = 0;
    virtual int GetInt(size_t index) = 0;
    virtual double GetDouble(size_t index) = 0;
    virtual CefString GetString(size_t index) = 0;
    virtual CefRefPtr<CefBinaryValue> GetBinary(size_t index) = 0;
    virtual CefRefPtr<CefListValue> GetList(size_t index) = 0;

    // Setting an index past the end grows the list.
    virtual bool SetNull(size_t index) = 0;
    virtual bool SetBool(size_t index, bool value) = 0;
    virtual bool SetInt(size_t index, int value) = 0;
    virtual bool SetDouble(size_t index, double value) = 0;
    virtual bool SetString(size_t index, const CefString& value) = 0;
    virtual bool SetBinary(size_t index, CefRefPtr<CefBinaryValue> value) = 0;
    // The list takes the value over; value must not be owned by another container.
    virtual bool SetList(size_t index, CefRefPtr<CefListValue> value) = 0;
};

#endif  // CEF_INCLUDE_CEF_VALUES_H_
