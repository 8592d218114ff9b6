/*
 * Checks number formatting and parsing against fixed tables and against an independent oracle. For
 * the oracle, ExactRounding rounds a value's exact decimal expansion to 15 digits, Normalised
 * turns the text from GeneralText into the same digits-and-exponent shape, and the two strings
 * must match. Signs and the choice between fixed and exponent form are lost in that shape, so the
 * literal expectations have to cover them.
 */
#include "base/numbers.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/errors.h"

namespace {

// Expected texts follow the general real form: 15 significant digits with exact
// decimal ties away from zero, fixed from 1e-4 to below 1e15, else mantissa E exponent.
TEST(GeneralText, Table) {
  // Rounding comes before the choice of form: 999999999999999.9 has 15 nines before the point,
  // rounds up to 1000000000000000 and so prints as 1E15 rather than in fixed form.
  const struct {
    double value;
    const char* separator;
    const char* text;
  } cases[] = {
      {0.0, ".", "0"},
      {-0.0, ".", "0"},
      {1.0, ".", "1"},
      {255.0, ".", "255"},
      {-1.5, ".", "-1.5"},
      {0.1, ".", "0.1"},
      {0.1 + 0.2, ".", "0.3"},
      {1.0 / 3.0, ".", "0.333333333333333"},
      {2.0 / 3.0, ".", "0.666666666666667"},
      {254.00390625, ".", "254.00390625"},
      {0.0001, ".", "0.0001"},
      {0.000123, ".", "0.000123"},
      {0.00001, ".", "1E-5"},
      {0.0000123, ".", "1.23E-5"},
      {999999999999999.0, ".", "999999999999999"},
      {999999999999999.9, ".", "1E15"},
      {1e15, ".", "1E15"},
      {123456789012345678.0, ".", "1.23456789012346E17"},
      // Exact ties at the 16th digit round away from zero (printf would round to even).
      {100000000000000.5, ".", "100000000000001"},
      {1000000000000005.0, ".", "1.00000000000001E15"},
      {-1000000000000005.0, ".", "-1.00000000000001E15"},
      {1000000000000015.0, ".", "1.00000000000002E15"},
      {5e-324, ".", "4.94065645841247E-324"},
      {1.7976931348623157e308, ".", "1.79769313486232E308"},
      {0.5, ",", "0,5"},
      {0.0000155, ",", "1,55E-5"},
      {12345.678, ",", "12345,678"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base::GeneralText(c.value, c.separator), c.text);
  }
}

TEST(GeneralText, ShortestFormsRoundTripAtFifteenDigits) {
  // Every value with at most 15 significant digits prints as itself.
  for (double v : {0.123456789012345, 98765.4321, 0.000999999999999999, 31.4159265358979}) {
    // The point is passed as separator because std::stod reads the text back, and it expects a
    // point in the default C locale.
    const std::string text = base::GeneralText(v, ".");
    EXPECT_EQ(std::stod(text), v) << text;
  }
}

// The 15-digit rounding from the value's exact decimal expansion, digit by digit.
std::string ExactRounding(double v) {
  // No finite double has more than 767 significant decimal digits, so 780 after the point make the
  // expansion exact. The longest result, about 790 characters, fits the buffer.
  char buf[1100];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 780);
  std::string all(buf, res.ptr);
  const auto e = all.find('e');
  int exponent = std::stoi(all.substr(e + 1));
  // Joins the digit before the point with those after it, leaving out the point at index 1.
  std::string digits = all.substr(0, 1) + all.substr(2, e - 2);
  // Index 15 is the 16th digit. With an exact expansion it alone decides rounding half away from
  // zero: a 5 goes up whether or not anything follows it.
  const bool up = digits[15] >= '5';
  digits.resize(15);
  if (up) {
    size_t i = 15;
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    // All 15 digits were nines and are now zeros, so the value became the next power of ten: a
    // leading 1 goes in, one zero drops off and the exponent rises.
    if (i == 0) {
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      ++exponent;
    } else {
      ++digits[i - 1];
    }
  }
  // For example, 0.5 gives 500000000000000e-1.
  return digits + "e" + std::to_string(exponent);
}

// Reads the general form back into the same shape as ExactRounding.
std::string Normalised(const std::string& text) {
  std::string digits;
  int exponent = 0;
  const auto e = text.find('E');
  // Cuts off a minus sign and the exponent: in -1.5E-5 the E is at index 4, so three characters
  // from index 1 give 1.5.
  const std::string mantissa = text.substr(text[0] == '-' ? 1 : 0, e == std::string::npos ? std::string::npos : e - (text[0] == '-' ? 1 : 0));
  // Counts the digits before the point. Only a point is recognised, so callers must format with
  // that separator.
  int point = -1;
  for (char c : mantissa) {
    if (c == '.') point = static_cast<int>(digits.size());
    else digits += c;
  }
  if (point < 0) point = static_cast<int>(digits.size());
  // Leading zeros only move the exponent: 0.00012 gives digits 000012 with the point after one and
  // four zeros to skip, so the exponent is 1 - 1 - 4 = -4. The last digit is kept even if it is
  // zero.
  size_t lead = 0;
  while (lead + 1 < digits.size() && digits[lead] == '0') ++lead;
  exponent = point - 1 - static_cast<int>(lead) + (e == std::string::npos ? 0 : std::stoi(text.substr(e + 1)));
  digits = digits.substr(lead);
  digits.resize(15, '0');
  return digits + "e" + std::to_string(exponent);
}

TEST(GeneralText, AgreesWithTheExactExpansionOnRandomValues) {
  // The fixed seed gives the same sequence on every run, so a failure can be repeated. It must not
  // be zero, since these shifts and xors would then produce zero for ever.
  std::uint64_t state = 88172645463325252ull;
  for (int i = 0; i < 200000; ++i) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    double v;
    // Odd rounds take the raw bits as a double, which reaches extreme exponents; NaN, infinity and
    // zero are skipped because they have no leading digit to compare.
    if (i % 2) {
      std::uint64_t bits = state;
      std::memcpy(&v, &bits, sizeof v);
      if (!std::isfinite(v) || v == 0) continue;
    } else {
      // The top 53 bits over 2^53 give a value from 0 to below 1, which every second even round
      // scales to below 256.
      v = static_cast<double>(state >> 11) / 9007199254740992.0 * (i % 4 ? 1.0 : 256.0);  // like raz_x
      if (v == 0) continue;
    }
    const std::string text = base::GeneralText(v, ".");
    ASSERT_EQ(Normalised(text), ExactRounding(v)) << text;
  }
}

// Exact ties (away from zero), powers of ten and the edges of the integer
// rounding's range, on both sides.
TEST(GeneralText, TiesAndRangeEdgesAgreeWithTheExactExpansion) {
  std::vector<double> values = {1e14 + 0.5, 1e15 - 0.5, 12345678901234.25, 0.5, 1, 10, 1e15, 1e15 + 2, 1e-13,
                                1e-14, 9.999999999999999e-14, 3e-5, 1e-4, 99999.99999999995, 0.30000000000000004};
  for (int p = -20; p <= 20; ++p) {
    const double ten = std::pow(10.0, p);
    // The neighbours on both sides of each power of ten catch an exponent that is off by one,
    // including at the switches of form near 1e-4 and 1e15.
    values.insert(values.end(), {ten, std::nextafter(ten, 0.0), std::nextafter(ten, 1e300)});
  }
  for (double v : values) {
    const std::string text = base::GeneralText(v, ".");
    EXPECT_EQ(Normalised(text), ExactRounding(v)) << text;
  }
  // These compare the text itself, since Normalised hides which form was chosen.
  EXPECT_EQ(base::GeneralText(1e14 + 0.5, "."), "100000000000001");
  EXPECT_EQ(base::GeneralText(1e15 - 0.5, "."), "1E15");
}

// The trace's weights and their sums are whole 256ths, written by a shortcut.
TEST(GeneralText, WholeMultiplesOf256thsAgreeWithTheExactExpansion) {
  for (std::int64_t k = 1; k <= 70000; ++k) {
    const double v = static_cast<double>(k) / 256;
    const std::string text = base::GeneralText(v, ".");
    ASSERT_EQ(Normalised(text), ExactRounding(v)) << text;
    ASSERT_EQ(base::GeneralText(-v, "."), "-" + text);
    char direct[base::kMaxGeneralLength];
    // The direct writer takes the numerator k, not the quotient: 384 stands for 1.5.
    ASSERT_EQ(std::string(direct, base::FormatWhole256ths(direct, static_cast<std::uint32_t>(k), ".")), text);
  }
  // 8388607.99609375 is 2147483647/256 and 8388608 is 2147483648/256, so the values straddle the
  // signed 32-bit limit of the numerator; 1e9 + 0.5 needs more than 32 bits.
  for (double v : {8388607.99609375, 8388608.0, 2147483647.0 / 256, 1e9 + 0.5, 123456.75}) {
    const std::string text = base::GeneralText(v, ".");
    ASSERT_EQ(Normalised(text), ExactRounding(v)) << text;
  }
  EXPECT_EQ(base::GeneralText(-1.5, ","), "-1,5");
  EXPECT_EQ(base::GeneralText(0.00390625, "."), "0.00390625");
  EXPECT_EQ(base::GeneralText(255, "."), "255");
}

TEST(IntegerText, PlainDecimal) {
  EXPECT_EQ(base::IntegerText(0), "0");
  EXPECT_EQ(base::IntegerText(-7), "-7");
  EXPECT_EQ(base::IntegerText(1234567), "1234567");
  // The short forms below 1000 against the general one.
  for (std::int64_t v = -5; v <= 1005; ++v) ASSERT_EQ(base::IntegerText(v), std::to_string(v));
  // The smallest 64-bit value has no positive counterpart, so negating it as a signed number would
  // overflow.
  EXPECT_EQ(base::IntegerText(INT64_MIN), std::to_string(INT64_MIN));
}

TEST(ParseReal, Accepted) {
  // Spaces around the number are allowed, and a value too small for a double, such as 1e-400,
  // reads as 0. Its opposite, 1e400, is refused in the next test.
  const struct {
    const char* text;
    const char* separator;
    double value;
  } cases[] = {
      {"30", ".", 30},       {" 30 ", ".", 30},   {"30.5", ".", 30.5}, {"-1e2", ".", -100},
      {"+5", ".", 5},        {".5", ".", 0.5},    {"5.", ".", 5},      {"1E3", ".", 1000},
      {"1e+3", ".", 1000},   {"2.5e-1", ".", 0.25}, {"30,5", ",", 30.5}, {"-0,25", ",", -0.25},
      {"1e-400", ".", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base::ParseReal(c.text, c.separator), c.value);
  }
}

TEST(ParseReal, RefusedWithTheTextAsTyped) {
  const struct {
    const char* text;
    const char* separator;
  } cases[] = {
      {"", "."},    {" ", "."},   {"abc", "."}, {"30,5", "."}, {"30.5", ","}, {"1e", "."},
      {"1.2.3", "."}, {"--1", "."}, {"3 0", "."}, {"0x10", "."}, {"1e400", "."}, {".", "."},
      {"e5", "."},  {"30\t", "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Caught by hand because the message matters too: it must quote the input untrimmed, so a
    // single space appears between the quotes.
    try {
      base::ParseReal(c.text, c.separator);
      ADD_FAILURE() << "accepted";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(c.text) + "' is not a valid floating point value");
    }
  }
}

TEST(Tolerance, FromEditText) {
  // Unreadable text gives 20, and readable numbers keep their low 8 bits: 300 - 256 = 44, and -1
  // becomes 255. Leading spaces pass but trailing ones do not. Decimals must fit a signed 32-bit
  // integer, while hex may use all 32 bits, so $FFFFFFFF gives 255.
  const struct {
    const char* text;
    int tolerance;
  } cases[] = {
      {"40", 40},   {" 40", 40},  {"40 ", 20},  {"", 20},     {"abc", 20},  {"300", 44},
      {"256", 0},   {"-1", 255},  {"$FF", 255}, {"0x1F", 31}, {"X1f", 31},  {"x10", 16},
      {"0X10", 16}, {"2147483648", 20}, {"-2147483648", 0}, {"2147483647", 255},
      {"$FFFFFFFF", 255}, {"$100000000", 20}, {"007", 7}, {"+9", 9}, {"\t9", 20}, {"$", 20},
      {"-$1", 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base::ToleranceFromText(c.text), c.tolerance);
  }
}

}  // namespace
