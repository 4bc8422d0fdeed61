/*
 * Checks that integers are written in groups of seven bits, lowest group first, with the high bit
 * set on each byte but the last, and are read back the same. put_varint writes into a sink byte by
 * byte; get_varint returns the position after the value, or null when the bytes hold no complete
 * 64-bit value.
 */
#include "index/hits/varint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace locatrix {
namespace {

struct VectorSink {
  std::vector<unsigned char> bytes;
  void put(unsigned char byte) { bytes.push_back(byte); }
};

std::vector<unsigned char> encoded(std::uint64_t value) {
  VectorSink sink;
  put_varint(sink, value);
  return sink.bytes;
}

TEST(PutVarint, Bytes) {
  struct Case {
    std::uint64_t value;
    std::vector<unsigned char> bytes;
  };
  // 300 is 2 * 128 + 44, so it becomes 44 with the high bit set (0xAC), then 2. For 2^40, five
  // groups of zeros cover 35 bits and the sixth byte holds 1 << 5, or 0x20.
  const Case cases[] = {
      {0, {0x00}},
      {1, {0x01}},
      {127, {0x7F}},
      {128, {0x80, 0x01}},
      {300, {0xAC, 0x02}},
      {16383, {0xFF, 0x7F}},
      {16384, {0x80, 0x80, 0x01}},
      {std::uint64_t{1} << 40, {0x80, 0x80, 0x80, 0x80, 0x80, 0x20}},
      {UINT64_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value));
    EXPECT_EQ(encoded(c.value), c.bytes);
    std::uint64_t value = 0;
    const unsigned char* end = c.bytes.data() + c.bytes.size();
    EXPECT_EQ(get_varint(c.bytes.data(), end, value), end);
    EXPECT_EQ(value, c.value);
  }
}

TEST(GetVarint, EveryFirstByte) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const unsigned char alone[] = {static_cast<unsigned char>(byte)};
    // Starts at 99, which no expected result equals before the call, so byte 0 must really store
    // its 0.
    std::uint64_t value = 99;
    const unsigned char* after = get_varint(alone, alone + 1, value);
    if (byte < 0x80) {
      EXPECT_EQ(after, alone + 1);
      EXPECT_EQ(value, static_cast<std::uint64_t>(byte));
    } else {
      EXPECT_EQ(after, nullptr);  // the value goes on past the end
    }
    const unsigned char followed[] = {static_cast<unsigned char>(byte), 0x05};
    after = get_varint(followed, followed + 2, value);
    EXPECT_EQ(after, followed + (byte < 0x80 ? 1 : 2));
    // For 0xAC the result is 44 + 5 * 128 = 684.
    EXPECT_EQ(value, byte < 0x80 ? static_cast<std::uint64_t>(byte)
                                 : static_cast<std::uint64_t>(byte & 0x7F) + (5u << 7));
  }
}

TEST(GetVarint, Refused) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
  };
  // Nine bytes carry 63 bits, so the tenth may add only bit 63: 0x02 there would be bit 64, and
  // 0x81 asks for an eleventh byte.
  const Case cases[] = {
      {"empty", {}},
      {"cut short", {0x80, 0x80}},
      {"beyond 64 bits", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}},
      {"longer than ten bytes", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t value = 0;
    EXPECT_EQ(get_varint(c.bytes.data(), c.bytes.data() + c.bytes.size(), value), nullptr);
  }
}

TEST(GetVarint, ReadsBackASequence) {
  const std::uint64_t values[] = {0, 5, 128, 1u << 20, UINT64_MAX, 1};
  VectorSink sink;
  for (std::uint64_t v : values) put_varint(sink, v);
  const unsigned char* p = sink.bytes.data();
  const unsigned char* end = p + sink.bytes.size();
  for (std::uint64_t v : values) {
    std::uint64_t value = 0;
    p = get_varint(p, end, value);
    // Stops here, as the next round would read on from a null position.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(value, v);
  }
  EXPECT_EQ(p, end);
}

}  // namespace
}  // namespace locatrix
