/*
 * Drives sp::ByteReader over small byte vectors, checking what each read yields and where the
 * position stands afterwards. Reads yield something that tests false on failure, and a failed read
 * leaves the position alone, so a shorter read can still succeed from the same place.
 */
#include "common/byte_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ByteReader, ReadsBigEndianNumbers) {
  // 0xFFFE read as a signed 16-bit number is -2, and 0x3FC00000 is 1.5 as an IEEE single. The
  // reads take 2 + 2 + 4 + 4 bytes, which is all 12.
  const std::vector<uint8_t> b = {0x12, 0x34, 0xFF, 0xFE, 0x3F, 0xC0, 0x00, 0x00, 0x80, 0x00, 0x00, 0x01};
  sp::ByteReader r(b);
  EXPECT_EQ(r.u16be(), 0x1234);
  EXPECT_EQ(r.i16be(), -2);
  EXPECT_EQ(r.f32be(), 1.5f);
  EXPECT_EQ(r.i32be(), static_cast<int32_t>(0x80000001u));
  EXPECT_TRUE(r.atEnd());
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(ByteReader, ReadsPastTheEndFailWithoutMoving) {
  const std::vector<uint8_t> b = {1, 2, 3};
  sp::ByteReader r(b);
  ASSERT_TRUE(r.skip(1));
  EXPECT_FALSE(r.u32be());
  EXPECT_FALSE(r.bytes(3));
  EXPECT_FALSE(r.skip(3));
  EXPECT_FALSE(r.seek(4));
  EXPECT_FALSE(r.sub(5));
  EXPECT_EQ(r.position(), 1u);
  EXPECT_EQ(r.u16be(), 0x0203);
  EXPECT_FALSE(r.u8());
  sp::ByteReader empty;
  EXPECT_FALSE(empty.u8());
  EXPECT_FALSE(empty.tag4());
  EXPECT_FALSE(empty.zeroTerminated(10, true));
}

TEST(ByteReader, ZeroTerminatedTextsAndPadding) {
  const std::vector<uint8_t> b = {'a', 'b', 0, 0, 'c', 0, 'x', 'y'};
  sp::ByteReader r(b);
  EXPECT_EQ(r.zeroTerminated(100, true), "ab");  // 3 bytes + pad
  EXPECT_EQ(r.position(), 4u);
  EXPECT_EQ(r.zeroTerminated(100, true), "c");   // even already
  EXPECT_EQ(r.position(), 6u);
  EXPECT_FALSE(r.zeroTerminated(100, true));     // no NUL before the end
  EXPECT_EQ(r.position(), 6u);
  sp::ByteReader limited(b);
  EXPECT_FALSE(limited.zeroTerminated(2, false));  // NUL lies beyond the limit
}

TEST(ByteReader, SubReaderIsBoundedToItsChunk) {
  const std::vector<uint8_t> b = {'F', 'O', 'R', 'M', 9, 8, 7};
  sp::ByteReader r(b);
  EXPECT_TRUE(r.peekTag("FORM"));
  EXPECT_EQ(r.tag4(), "FORM");
  // The parent moves past the two bytes it hands over, so it goes on at 7 however far the
  // sub-reader gets.
  auto sub = r.sub(2);
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->u8(), 9);
  EXPECT_EQ(sub->u8(), 8);
  EXPECT_FALSE(sub->u8());
  EXPECT_EQ(r.u8(), 7);
}

}  // namespace
