// WireWriter/WireReader: the byte format of messages between the browser and render processes
// (little-endian integers, length-prefixed UTF-8 strings and byte blocks). Used on any thread, one
// object per message.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "include/cef_values.h"

namespace cef_stand_in {

class WireWriter {
public:
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) data_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    // Low half first, so the eight bytes are little-endian as a whole; the unsigned cast makes the
    // shift bring in zeros.
    void I64(int64_t v) {
        U32(static_cast<uint32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFFu));
        U32(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
    }
    void Double(double v) {
        int64_t bits;
        memcpy(&bits, &v, sizeof(bits));
        I64(bits);
    }
    void Bytes(const void* p, size_t n) {
        U32(static_cast<uint32_t>(n));
        data_.append(static_cast<const char*>(p), n);
    }
    void Str(const std::string& s) { Bytes(s.data(), s.size()); }
    void WStr(const CefString& s) { Str(s.ToString()); }
    void List(CefRefPtr<CefListValue> list);
    const std::string& data() const { return data_; }
    std::string& data() { return data_; }

private:
    std::string data_;
};

// Reading past the end gives zeros and empty strings and marks the reader as failed.
class WireReader {
public:
    // Only points into the caller's buffer, which must outlive the reader.
    WireReader(const char* p, size_t n) : p_(p), n_(n) {}
    explicit WireReader(const std::string& s) : p_(s.data()), n_(s.size()) {}
    uint32_t U32() {
        // A failure moves pos_ to the end and ok_ never turns true again, so a caller can read all
        // its fields first and check ok() once.
        if (n_ - pos_ < 4 || pos_ > n_) {
            ok_ = false;
            pos_ = n_;
            return 0;
        }
        uint32_t v = 0;
        // Without the unsigned char cast, a byte such as 0x80 could be sign-extended and set the
        // upper bits.
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(p_[pos_ + i])) << (8 * i);
        pos_ += 4;
        return v;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    int64_t I64() {
        // Two statements fix the order of the reads; within one expression the order of the two
        // calls would be open.
        uint64_t lo = U32();
        uint64_t hi = U32();
        return static_cast<int64_t>(lo | (hi << 32));
    }
    double Double() {
        int64_t bits = I64();
        double v;
        memcpy(&v, &bits, sizeof(v));
        return v;
    }
    std::string Str() {
        uint32_t len = U32();
        // Compares with what is left instead of adding len to pos_, a sum that could wrap: with 6
        // bytes left, a length of 7 fails.
        if (!ok_ || len > n_ - pos_) {
            ok_ = false;
            pos_ = n_;
            return std::string();
        }
        std::string s(p_ + pos_, len);
        pos_ += len;
        return s;
    }
    CefString WStr() { return CefString(Str()); }
    CefRefPtr<CefListValue> List(int depth = 0);
    bool ok() const { return ok_; }

private:
    const char* p_;
    size_t n_;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace cef_stand_in
