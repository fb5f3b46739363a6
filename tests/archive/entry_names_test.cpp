#include "archive/entry_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "pack/archive_writer.h"

namespace qiz {
namespace {

std::u16string Decode(const std::vector<uint8_t>& encoded, const std::string& narrow, size_t capacity = 1024) {
  std::vector<WideChar> out(capacity, u'#');
  NameDecoder(encoded.data(), encoded.size(), reinterpret_cast<const uint8_t*>(narrow.data()), narrow.size(),
              out.data(), capacity);
  return std::u16string(out.data());
}

TEST(NameDecoder, CopiesNarrowCharactersAndAppliesHighByte) {
  // High byte 0x01; flags 0xC0 select one copy of 0x07 + 2 = 9 narrow characters.
  EXPECT_EQ(Decode({0x01, 0xC0, 0x07}, "SETUP.EXE"), u"SETUP.EXE");
  // Flags 0x40, 0x00, 0x80: one byte with the high byte, one plain byte, one two-byte unit.
  EXPECT_EQ(Decode({0x04, 0x48, 0x10, 0x41, 0x34, 0x12}, ""), std::u16string(u"\u0410A\u1234"));
  // Copy with correction: narrow byte + 0x10, high byte 0x04.
  EXPECT_EQ(Decode({0x04, 0xC0, 0x80, 0x10}, "ab"), std::u16string(u"\u0471\u0472"));
}

TEST(NameDecoder, DamagedInputStaysInBounds) {
  // A two-byte unit cut short, a copy longer than the narrow name, and a tiny destination.
  EXPECT_EQ(Decode({0x00, 0x80, 0x41}, ""), std::u16string(u"A"));
  EXPECT_EQ(Decode({0x00, 0xC0, 0x7F}, "ab").size(), 2u);  // beyond the narrow name reads 0
  EXPECT_EQ(Decode({0x01, 0xC0, 0x07}, "SETUP.EXE", 4), u"SET");
  EXPECT_EQ(Decode({}, "x"), u"");
}

TEST(NameDecoder, DecodesEveryNameTheWriterEncodes) {
  std::mt19937 rng(11);
  const char16_t alphabet[] = {u'a', u'B', u'.', u'\\', u'\u00e9', u'\u0416', u'\u0436', u'\u4e2d', u'\u00fc', u'7'};
  for (int round = 0; round < 300; round++) {
    std::u16string wide;
    size_t length = 1 + rng() % 200;
    for (size_t i = 0; i < length; i++) wide += alphabet[rng() % 10];
    std::string narrow;
    for (char16_t c : wide) narrow += c < 0x80 ? char(c) : char(0x80 + rng() % 0x7F);
    EXPECT_EQ(Decode(EncodeCompactName(narrow, wide), narrow), wide) << "round " << round;
  }
}

std::u16string FromUtf8(const std::string& text, size_t capacity = 64) {
  std::vector<WideChar> out(capacity, u'#');
  Utf8ToWide(reinterpret_cast<const uint8_t*>(text.c_str()), out.data(), capacity);
  return std::u16string(out.data());
}

TEST(Utf8ToWide, DecodesAndStopsQuietly) {
  struct Case {
    std::string input;
    std::u16string expected;
    size_t capacity;
  } cases[] = {
      {"plain.txt", u"plain.txt", 64},
      {"\xc3\xa9t\xc3\xa9", u"\u00e9t\u00e9", 64},
      {"\xe4\xb8\xad", u"\u4e2d", 64},
      {"\xf0\x9f\x98\x80!", u"\U0001F600!", 64},           // surrogate pair
      {"ab\xff" "cd", u"ab", 64},                           // invalid lead byte
      {"ab\xc3", u"ab", 64},                                // missing continuation at the end
      {"ab\xe4\x41\x41", u"ab", 64},                        // bad continuation byte
      {"a\xf4\x90\x80\x80", u"a", 64},                      // above 0x10FFFF
      {"abcdef", u"abc", 4},                                // full destination
      {"ab\xf0\x9f\x98\x80", u"ab", 4},                     // a pair that no longer fits
      {"\xc0\xaf", u"/", 64},                               // overlong forms are not rejected
  };
  for (const Case& c : cases) EXPECT_EQ(FromUtf8(c.input, c.capacity), c.expected) << c.input;
}

}  // namespace
}  // namespace qiz
