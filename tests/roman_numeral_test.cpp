// Roman numerals: the canonical forms, every value from 1 to 3999 read back
// from the form written here, and the forms that are no numeral.
#include "index/roman_numeral.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace locatrix {
namespace {

TEST(RomanNumeralValue, Table) {
  struct Case {
    const char* letters;
    std::uint64_t value;  // 0: no numeral
  };
  constexpr Case CASES[] = {
      {"", 0},           {"i", 1},
      {"ii", 2},         {"iii", 3},
      {"iv", 4},         {"v", 5},
      {"vi", 6},         {"ix", 9},
      {"x", 10},         {"xiv", 14},
      {"xl", 40},        {"xc", 90},
      {"c", 100},        {"cd", 400},
      {"d", 500},        {"cm", 900},
      {"m", 1000},       {"mix", 1009},
      {"mcmxcix", 1999}, {"mmmcmxcix", 3999},
      {"mmmm", 4000},    {"mmmmdcclxxviii", 4778},
      {"IV", 4},         {"XIV", 14},
      {"Xiv", 14},       {"MiX", 1009},
      {"iiii", 0},       {"vv", 0},
      {"ic", 0},         {"im", 0},
      {"vx", 0},         {"xcx", 0},
      {"iix", 0},        {"xxxx", 0},
      {"cccc", 0},       {"dd", 0},
      {"ll", 0},         {"xm", 0},
      {"cmm", 0},        {"mcmc", 0},
      {"ixi", 0},        {"a", 0},
      {"iva", 0},        {"i v", 0},
      {"1", 0},          {"iv\n", 0},
      {"-i", 0},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.letters);
    EXPECT_EQ(roman_numeral_value(c.letters), c.value);
  }
}

// `value` in canonical roman numerals, lower case.
std::string roman(std::uint64_t value) {
  static const char* const HUNDREDS[] = {"",  "c",  "cc",  "ccc",  "cd",
                                         "d", "dc", "dcc", "dccc", "cm"};
  static const char* const TENS[] = {"", "x", "xx", "xxx", "xl", "l", "lx", "lxx", "lxxx", "xc"};
  static const char* const UNITS[] = {"", "i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix"};
  std::string text(value / 1000, 'm');
  return text + HUNDREDS[value / 100 % 10] + TENS[value / 10 % 10] + UNITS[value % 10];
}

TEST(RomanNumeralValue, EveryValueReadBack) {
  // Each value from its canonical form, in lower and in upper case.
  for (std::uint64_t value = 1; value <= 4999; ++value) {
    SCOPED_TRACE(value);
    const std::string text = roman(value);
    ASSERT_EQ(roman_numeral_value(text), value);
    std::string upper = text;
    for (char& c : upper) c = static_cast<char>(c - ('a' - 'A'));
    ASSERT_EQ(roman_numeral_value(upper), value);
  }
}

TEST(RomanNumeralValue, OnlyCanonicalFormsAreNumerals) {
  // Every text of up to four of the seven letters is a numeral exactly when
  // it is the canonical form of its value.
  const std::string letters = "ivxlcdm";
  std::string text;
  for (std::size_t length = 1; length <= 4; ++length) {
    std::size_t combinations = 1;
    for (std::size_t i = 0; i < length; ++i) combinations *= letters.size();
    for (std::size_t n = 0; n < combinations; ++n) {
      text.clear();
      for (std::size_t rest = n, i = 0; i < length; ++i, rest /= letters.size()) {
        text += letters[rest % letters.size()];
      }
      SCOPED_TRACE(text);
      const std::uint64_t value = roman_numeral_value(text);
      if (value != 0) {
        ASSERT_EQ(roman(value), text);
      }
    }
  }
}

}  // namespace
}  // namespace locatrix
