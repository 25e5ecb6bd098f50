// Builds bag records byte by byte from the record layout, independently of the bag writer, so
// that fixtures of older formats catch mistakes a writer and a reader could share.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace velk::testing {

class TRecordBytes {
 public:
  explicit TRecordBytes(std::string className) : Class_(std::move(className)) {}
  TRecordBytes& Fmt(uint16_t v) { return Put(v); }
  TRecordBytes& Int(int32_t v) { return Put(v); }
  TRecordBytes& I64(int64_t v) { return Put(v); }
  TRecordBytes& Oid(uint64_t v) { return Put(v); }
  TRecordBytes& Dbl(double v) { return Put(v); }
  TRecordBytes& Sgl(float v) { return Put(v); }
  TRecordBytes& Byt(uint8_t v) { return Put(v); }
  TRecordBytes& Bln(bool v) { return Put(uint8_t(v ? 1 : 0)); }
  TRecordBytes& Str(const std::string& s) {
    Int(int32_t(s.size()));
    Data_ += s;
    return *this;
  }
  TRecordBytes& Sts(const std::vector<std::string>& list) {
    Int(int32_t(list.size()));
    for (const auto& s : list) Str(s);
    return *this;
  }
  TRecordBytes& Obj(const TRecordBytes& nested) {
    Data_ += nested.Bytes();
    return *this;
  }
  TRecordBytes& Raw(const std::string& bytes) {
    Data_ += bytes;
    return *this;
  }
  // The record without a pocket: T = 4 + D.
  // The data area of this record (without header and pocket).
  const std::string& Data() const { return Data_; }
  // The data area of a complete record, found through its header.
  static std::string DataArea(const std::string& record) {
    int32_t n = 0, d = 0;
    std::memcpy(&n, record.data() + 4, 4);
    std::memcpy(&d, record.data() + 12 + n, 4);
    return record.substr(size_t(16 + n), size_t(d));
  }
  std::string Bytes() const {
    std::string out;
    Append(out, int32_t(0x1A474142));
    Append(out, int32_t(Class_.size()));
    out += Class_;
    Append(out, int32_t(4 + Data_.size()));
    Append(out, int32_t(Data_.size()));
    out += Data_;
    return out;
  }

 private:
  template <typename T>
  static void Append(std::string& out, T v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out.append(b, sizeof(T));
  }
  template <typename T>
  TRecordBytes& Put(T v) {
    Append(Data_, v);
    return *this;
  }
  std::string Class_;
  std::string Data_;
};

}  // namespace velk::testing
