#include "platform/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <optional>
#include <string>

namespace vestibar {
namespace {

// Codes whose glyph a sysop would notice first when the table is wrong.
TEST(Cp437Test, LandmarkGlyphs) {
  const struct {
    std::uint8_t code;
    char32_t glyph;
  } kCases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'},
      {0x18, U'\u2191'}, {0x19, U'\u2193'}, {0x1A, U'\u2192'}, {0x1B, U'\u2190'},
      {0x1F, U'\u25BC'}, {0x41, U'A'},      {0x7F, U'\u2302'}, {0xB3, U'\u2502'},
      {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'},
      {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Cp437ToUnicode(c.code), c.glyph) << "code 0x" << std::hex << int{c.code};
  }
}

TEST(Cp437Test, Utf8OfABoxLine) {
  EXPECT_EQ(Cp437ToUtf8("\xC9\xCD\xBB A\x01\x7F\xE1"), "╔═╗ A☺⌂ß");
  EXPECT_EQ(Cp437ToUtf8(std::string("\0x", 2)), " x");
  EXPECT_EQ(Cp437ToUtf8(""), "");
}

// The table against glibc's own CP437 converter, code by code; iconv keeps
// 0x00-0x1F and 0x7F as control codes, so those are left to the landmarks.
TEST(Cp437Test, MatchesIconvForEveryPrintableCode) {
  iconv_t cd = iconv_open("UTF-8", "IBM437");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "glibc has no IBM437 converter";
  for (int code = 0x20; code <= 0xFF; ++code) {
    if (code == 0x7F) continue;
    char in[1] = {static_cast<char>(code)};
    char out[8] = {};
    char* in_ptr = in;
    char* out_ptr = out;
    std::size_t in_left = 1;
    std::size_t out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left), static_cast<std::size_t>(-1))
        << "iconv refused code " << code;
    const std::string expected(out, sizeof out - out_left);
    EXPECT_EQ(Cp437ToUtf8(std::string(1, static_cast<char>(code))), expected)
        << "code 0x" << std::hex << code;
  }
  iconv_close(cd);
}

// Every glyph is distinct, so a character typed on the keyboard finds its
// code again; ASCII control characters stay the keys they are.
TEST(Cp437Test, TypedCharacterMapsBackToItsCode) {
  for (int code = 1; code <= 0xFF; ++code) {
    const auto back = UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(code)));
    ASSERT_TRUE(back.has_value()) << code;
    EXPECT_EQ(*back, code);
  }
  EXPECT_EQ(UnicodeToCp437(U'\r'), 0x0D);
  EXPECT_EQ(UnicodeToCp437(U'\x1b'), 0x1B);
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), std::nullopt);  // euro sign: not in CP437
  EXPECT_EQ(UnicodeToCp437(U'\u0080'), std::nullopt);
}

// Converts `in` with iconv; none when iconv refuses it.
std::optional<std::string> Iconv(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string copy = in;
  char out[16] = {};
  char* in_ptr = copy.data();
  char* out_ptr = out;
  std::size_t in_left = copy.size();
  std::size_t out_left = sizeof out;
  const bool ok = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1) &&
                  iconv(cd, nullptr, nullptr, &out_ptr, &out_left) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  if (!ok || in_left != 0) return std::nullopt;
  return std::string(out, sizeof out - out_left);
}

// A UTF-8 caller's side, both ways, against glibc's IBM437: all 256 codes
// out (the control codes as themselves), and every character of the Basic
// Multilingual Plane back in, taken exactly where iconv takes it.
TEST(Cp437Test, CallerSideIsIconvsTableBothWays) {
  if (!Iconv("UTF-8", "IBM437", "A")) GTEST_SKIP() << "glibc has no IBM437 converter";
  for (int code = 0; code < 256; ++code) {
    const std::string byte(1, static_cast<char>(code));
    const std::optional<std::string> utf8 = Iconv("UTF-8", "IBM437", byte);
    ASSERT_TRUE(utf8.has_value()) << code;
    EXPECT_EQ(CallerUtf8(static_cast<std::uint8_t>(code)), *utf8) << "code 0x" << std::hex << code;
  }
  int taken = 0;
  for (char32_t ch = 0; ch < 0x10000; ++ch) {
    if (ch >= 0xD800 && ch <= 0xDFFF) continue;
    const std::optional<std::string> code = Iconv("IBM437", "UTF-8", Utf8Encode(ch));
    const std::optional<std::uint8_t> ours = CallerCp437(ch);
    ASSERT_EQ(ours.has_value(), code.has_value()) << "U+" << std::hex << static_cast<int>(ch);
    if (!ours) continue;
    ++taken;
    EXPECT_EQ(std::string(1, static_cast<char>(*ours)), *code) << "U+" << std::hex << static_cast<int>(ch);
  }
  EXPECT_EQ(taken, 256);
}

}  // namespace
}  // namespace vestibar
