/*
 * Implements lists, binary values and process messages, together with the wire form in which lists
 * are serialized. WireWriter::List and WireReader::List mirror each other item by item, so a
 * change to one needs the same change in the other. Copy and IsEqual are built on that wire form
 * and follow its rules. Setters go through Slot, which enforces read-only state, and an owned_
 * flag keeps a nested value from being put into a second container.
 */
#include "libcef/common/values_impl.h"

#include <algorithm>

#include "libcef/common/wire.h"

namespace cef_stand_in {

size_t CefBinaryValueImpl::GetData(void* buffer, size_t buffer_size, size_t data_offset) {
    if (!buffer || data_offset >= data_.size()) return 0;
    // Clips to what is left: with 10 bytes, offset 8 and a buffer of 5, it copies 2.
    size_t n = std::min(buffer_size, data_.size() - data_offset);
    memcpy(buffer, data_.data() + data_offset, n);
    return n;
}

// Returns null for a read-only list, which is how the setters learn that they must fail. The
// pointer is valid only until items_ is next resized.
CefListValueImpl::Item* CefListValueImpl::Slot(size_t index) {
    if (read_only_) return nullptr;
    // Writing past the end grows the list: setting index 3 of an empty list gives size 4, with
    // default items before it.
    if (index >= items_.size()) items_.resize(index + 1);
    Item& item = items_[index];
    // Drops the old value first, so no text or reference from an earlier type stays behind in the
    // item.
    item = Item();
    return &item;
}

// Reaches nested lists at every depth, since a child obtained through GetList could otherwise
// still be changed.
void CefListValueImpl::SetReadOnly() {
    read_only_ = true;
    for (Item& item : items_) {
        if (item.list) static_cast<CefListValueImpl*>(item.list.get())->SetReadOnly();
    }
}

bool CefListValueImpl::IsEqual(CefRefPtr<CefListValue> that) {
    if (!that) return false;
    if (that.get() == this) return true;
    // Compares the serialized forms, which include type tags, so an int 1 and a double 1.0 are not
    // equal.
    WireWriter a, b;
    a.List(this);
    b.List(that);
    return a.data() == b.data();
}

// A deep copy: nested lists and binaries become new objects. The result can be changed even when
// this list is read-only, but the reader's depth limit applies to it.
CefRefPtr<CefListValue> CefListValueImpl::Copy() {
    WireWriter w;
    w.List(this);
    WireReader r(w.data());
    return r.List();
}

bool CefListValueImpl::SetSize(size_t size) {
    if (read_only_) return false;
    items_.resize(size);
    return true;
}

bool CefListValueImpl::Clear() {
    if (read_only_) return false;
    items_.clear();
    return true;
}

// Later items move down by one, so indexes held by the caller may then refer to other items.
bool CefListValueImpl::Remove(size_t index) {
    if (read_only_ || index >= items_.size()) return false;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

CefValueType CefListValueImpl::GetType(size_t index) {
    Item* item = At(index);
    return item ? item->type : VTYPE_INVALID;
}

// Like the other typed getters, returns a default for a missing item or another type; only GetType
// tells a stored false from no value.
bool CefListValueImpl::GetBool(size_t index) {
    Item* item = At(index);
    return item && item->type == VTYPE_BOOL ? item->b : false;
}

int CefListValueImpl::GetInt(size_t index) {
    Item* item = At(index);
    return item && item->type == VTYPE_INT ? item->i : 0;
}

double CefListValueImpl::GetDouble(size_t index) {
    Item* item = At(index);
    if (!item) return 0;
    if (item->type == VTYPE_DOUBLE) return item->d;
    // An int is also accepted and widened; GetInt does not do the reverse for a double.
    if (item->type == VTYPE_INT) return item->i;
    return 0;
}

CefString CefListValueImpl::GetString(size_t index) {
    Item* item = At(index);
    return item && item->type == VTYPE_STRING ? item->s : CefString();
}

CefRefPtr<CefBinaryValue> CefListValueImpl::GetBinary(size_t index) {
    Item* item = At(index);
    return item && item->type == VTYPE_BINARY ? item->binary : NULL;
}

CefRefPtr<CefListValue> CefListValueImpl::GetList(size_t index) {
    Item* item = At(index);
    return item && item->type == VTYPE_LIST ? item->list : NULL;
}

bool CefListValueImpl::SetNull(size_t index) { return Slot(index) != nullptr; }

bool CefListValueImpl::SetBool(size_t index, bool value) {
    Item* item = Slot(index);
    if (!item) return false;
    item->type = VTYPE_BOOL;
    item->b = value;
    return true;
}

bool CefListValueImpl::SetInt(size_t index, int value) {
    Item* item = Slot(index);
    if (!item) return false;
    item->type = VTYPE_INT;
    item->i = value;
    return true;
}

bool CefListValueImpl::SetDouble(size_t index, double value) {
    Item* item = Slot(index);
    if (!item) return false;
    item->type = VTYPE_DOUBLE;
    item->d = value;
    return true;
}

bool CefListValueImpl::SetString(size_t index, const CefString& value) {
    Item* item = Slot(index);
    if (!item) return false;
    item->type = VTYPE_STRING;
    item->s = value;
    return true;
}

bool CefListValueImpl::SetBinary(size_t index, CefRefPtr<CefBinaryValue> value) {
    // An owned value is refused before Slot is called, because Slot would already have erased the
    // existing item.
    if (!value || value->IsOwned()) return false;
    Item* item = Slot(index);
    if (!item) return false;
    item->type = VTYPE_BINARY;
    item->binary = value;
    static_cast<CefBinaryValueImpl*>(value.get())->owned_ = true;
    return true;
}

bool CefListValueImpl::SetList(size_t index, CefRefPtr<CefListValue> value) {
    // A list cannot hold itself or a list that another container owns.
    if (!value || value.get() == this || value->IsOwned()) return false;
    Item* item = Slot(index);
    if (!item) return false;
    item->type = VTYPE_LIST;
    item->list = value;
    // Marked only after the slot was obtained, so a value refused by a read-only list stays free
    // for use elsewhere.
    static_cast<CefListValueImpl*>(value.get())->owned_ = true;
    return true;
}

// Null arguments become an empty list, so args_ is never null here; Copy relies on that.
CefProcessMessageImpl::CefProcessMessageImpl(const CefString& name, CefRefPtr<CefListValue> args)
    : name_(name), args_(args ? args : CefRefPtr<CefListValue>(new CefListValueImpl())) {}

CefRefPtr<CefProcessMessage> CefProcessMessageImpl::Copy() { return new CefProcessMessageImpl(name_, args_->Copy()); }

// Nested lists deeper than this are cut off when read (a guard against hostile input).
static const int kMaxListDepth = 64;

// Writes the item count, then a type tag and value for each item: [true, 7] becomes 2, bool tag,
// 1, int tag, 7. A null list is written like an empty one.
void WireWriter::List(CefRefPtr<CefListValue> list) {
    size_t n = list ? list->GetSize() : 0;
    U32(static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        CefValueType type = list->GetType(i);
        U32(static_cast<uint32_t>(type));
        switch (type) {
            case VTYPE_BOOL:
                U32(list->GetBool(i) ? 1 : 0);
                break;
            case VTYPE_INT:
                I32(list->GetInt(i));
                break;
            case VTYPE_DOUBLE:
                Double(list->GetDouble(i));
                break;
            case VTYPE_STRING:
                WStr(list->GetString(i));
                break;
            case VTYPE_BINARY:
                Str(static_cast<CefBinaryValueImpl*>(list->GetBinary(i).get())->bytes());
                break;
            case VTYPE_LIST:
                List(list->GetList(i));
                break;
            // A null item is its tag alone, and the reader takes no value for it either.
            default:
                break;
        }
    }
}

CefRefPtr<CefListValue> WireReader::List(int depth) {
    CefRefPtr<CefListValueImpl> list = new CefListValueImpl();
    uint32_t n = U32();
    // The count comes from the input, so nothing is reserved for it: the list grows item by item
    // and the loop stops once ok_ is false.
    for (uint32_t i = 0; i < n && ok_; ++i) {
        CefValueType type = static_cast<CefValueType>(U32());
        switch (type) {
            case VTYPE_BOOL:
                list->SetBool(i, U32() != 0);
                break;
            case VTYPE_INT:
                list->SetInt(i, I32());
                break;
            case VTYPE_DOUBLE:
                list->SetDouble(i, Double());
                break;
            case VTYPE_STRING:
                list->SetString(i, WStr());
                break;
            case VTYPE_BINARY: {
                std::string bytes = Str();
                list->SetBinary(i, new CefBinaryValueImpl(bytes.data(), bytes.size()));
                break;
            }
            case VTYPE_LIST:
                // Checked before recursing, so nested input cannot exhaust the stack. Clearing ok_
                // also ends the loops of the enclosing lists.
                if (depth >= kMaxListDepth) {
                    ok_ = false;
                    break;
                }
                list->SetList(i, List(depth + 1));
                break;
            case VTYPE_NULL:
                list->SetNull(i);
                break;
            default:
                // The size of an unknown item's value is not known, so it cannot be skipped and
                // reading ends here.
                ok_ = false;
                break;
        }
    }
    // Never null, even after an error: the items read so far are returned, and ok_ is what tells a
    // complete list from a cut-off one.
    return list.get();
}

}  // namespace cef_stand_in

CefRefPtr<CefListValue> CefListValue::Create() { return new cef_stand_in::CefListValueImpl(); }

CefRefPtr<CefBinaryValue> CefBinaryValue::Create(const void* data, size_t data_size) {
    // Empty data gives NULL here, whereas WireReader::List calls the constructor directly and so
    // can produce an empty binary value.
    if (!data || data_size == 0) return NULL;
    return new cef_stand_in::CefBinaryValueImpl(data, data_size);
}

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) {
    return new cef_stand_in::CefProcessMessageImpl(name, NULL);
}
