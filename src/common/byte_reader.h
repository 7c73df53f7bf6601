// A bounded reader over bytes held in memory, for the binary file readers.
// Every read checks the bytes that remain and fails (returns false or an
// empty optional) instead of running past the end; a failed read does not
// move the position. Multi-byte numbers are big-endian, as IFF files store them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sp {

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> bytes) : data_(bytes) {}

  size_t size() const { return data_.size(); }
  size_t position() const { return pos_; }
  size_t remaining() const { return data_.size() - pos_; }
  bool atEnd() const { return pos_ >= data_.size(); }
  bool canRead(size_t n) const { return n <= remaining(); }

  // Moves to an absolute position; false (position unchanged) past the end.
  bool seek(size_t pos) {
    if (pos > data_.size()) return false;
    pos_ = pos;
    return true;
  }
  // Skips n bytes; false (position unchanged) when fewer remain.
  bool skip(size_t n) {
    if (!canRead(n)) return false;
    pos_ += n;
    return true;
  }

  std::optional<uint8_t> u8() {
    if (!canRead(1)) return std::nullopt;
    return data_[pos_++];
  }
  std::optional<uint16_t> u16be() {
    if (!canRead(2)) return std::nullopt;
    const uint16_t v = static_cast<uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
    pos_ += 2;
    return v;
  }
  std::optional<int16_t> i16be() {
    const auto v = u16be();
    if (!v) return std::nullopt;
    return static_cast<int16_t>(*v);
  }
  std::optional<uint32_t> u32be() {
    if (!canRead(4)) return std::nullopt;
    const uint32_t v = (uint32_t{data_[pos_]} << 24) | (uint32_t{data_[pos_ + 1]} << 16) |
                       (uint32_t{data_[pos_ + 2]} << 8) | uint32_t{data_[pos_ + 3]};
    pos_ += 4;
    return v;
  }
  std::optional<int32_t> i32be() {
    const auto v = u32be();
    if (!v) return std::nullopt;
    return static_cast<int32_t>(*v);
  }
  // IEEE single precision, big-endian.
  std::optional<float> f32be() {
    const auto v = u32be();
    if (!v) return std::nullopt;
    return std::bit_cast<float>(*v);
  }

  // The next n bytes as a view (valid while the underlying bytes live).
  std::optional<std::span<const uint8_t>> bytes(size_t n) {
    if (!canRead(n)) return std::nullopt;
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  // Four bytes compared with a tag such as "PNTS"; does not move.
  bool peekTag(std::string_view tag) const {
    return tag.size() <= remaining() && std::memcmp(data_.data() + pos_, tag.data(), tag.size()) == 0;
  }
  // Four bytes as a tag; empty optional when fewer remain.
  std::optional<std::string> tag4() {
    auto b = bytes(4);
    if (!b) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(b->data()), 4);
  }

  // A NUL-terminated text (the IFF "S0" form) within the next `limit` bytes.
  // Returns the text without its NUL and moves past the NUL and, when
  // `padToEven`, past one pad byte that keeps the total length even.
  // Fails (position unchanged) when no NUL lies within the limit.
  std::optional<std::string> zeroTerminated(size_t limit, bool padToEven) {
    const size_t n = limit < remaining() ? limit : remaining();
    const auto* begin = data_.data() + pos_;
    const void* nul = n ? std::memchr(begin, 0, n) : nullptr;
    if (!nul) return std::nullopt;
    const size_t len = static_cast<size_t>(static_cast<const uint8_t*>(nul) - begin);
    size_t used = len + 1;
    if (padToEven && (used & 1u) && used < n) ++used;
    std::string s(reinterpret_cast<const char*>(begin), len);
    pos_ += used;
    return s;
  }

  // A reader over the next n bytes only (a chunk's body); this reader moves
  // past them. Fails when fewer remain.
  std::optional<ByteReader> sub(size_t n) {
    auto b = bytes(n);
    if (!b) return std::nullopt;
    return ByteReader(*b);
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

}  // namespace sp
