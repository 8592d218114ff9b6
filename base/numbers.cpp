#include "base/numbers.h"

#include <charconv>
#include <clocale>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "base/errors.h"
#include "base/messages.h"

namespace base {
namespace {

constexpr int kSignificantDigits = 15;

// Decimal digits of a positive finite value rounded to 15 significant digits,
// value = 0.d1d2... x 10^(exponent + 1), i.e. d1 stands at 10^exponent.
struct Decimal {
  char digits[kSignificantDigits];
  int count = 0;
  int exponent = 0;
};

// Reads "d.ddde[+-]xx" as produced by to_chars in scientific form.
void ParseScientific(const char* first, const char* last, std::string& digits, int& exponent) {
  digits.clear();
  const char* p = first;
  for (; p != last && *p != 'e'; ++p)
    if (*p != '.') digits += *p;
  ++p;  // 'e'
  std::from_chars(p + (*p == '+' ? 1 : 0), last, exponent);
}

// Adds one unit in the last place of `digits`, carrying into the exponent.
void RoundUp(std::string& digits, int& exponent) {
  size_t i = digits.size();
  while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
  if (i == 0) {
    digits.insert(digits.begin(), '1');
    digits.pop_back();
    ++exponent;
  } else {
    ++digits[i - 1];
  }
}

Decimal MakeDecimal(const std::string& digits, int exponent) {
  Decimal d;
  d.count = static_cast<int>(digits.size());
  std::memcpy(d.digits, digits.data(), digits.size());
  d.exponent = exponent;
  return d;
}

Decimal RoundToSignificant(double value) {
  char buf[1024];
  std::string digits;
  int exponent = 0;
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  ParseScientific(buf, res.ptr, digits, exponent);
  // A short form is the 15-digit rounding only where doubles are dense enough,
  // which subnormal values are not.
  const bool subnormal = value < DBL_MIN;
  if (static_cast<int>(digits.size()) > kSignificantDigits && !subnormal) {
    // The shortest form S lies within half an ulp of the value, and an ulp is less
    // than 0.23 units of the 15th digit: S's own digits decide unless they sit
    // near the middle.
    const size_t n = digits.size();
    const int tail = n == 16 ? (digits[15] - '0') * 10 : (digits[15] - '0') * 10 + (digits[16] - '0');
    if (tail < 38 || tail > 62) {
      const bool round_up = tail > 50;
      digits.resize(kSignificantDigits);
      if (round_up) RoundUp(digits, exponent);
      while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
      return MakeDecimal(digits, exponent);
    }
  }
  if (static_cast<int>(digits.size()) > kSignificantDigits || subnormal) {
    // Decide the 16th digit from a longer, correctly rounded expansion, and from
    // the exact one when it looks like a tie.
    res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 24);
    ParseScientific(buf, res.ptr, digits, exponent);
    digits.resize(25, '0');
    bool round_up = digits[kSignificantDigits] >= '5';
    if (digits.compare(kSignificantDigits, std::string::npos, "5000000000") == 0) {
      res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 800);
      std::string exact;
      ParseScientific(buf, res.ptr, exact, exponent);
      round_up = exact[kSignificantDigits] >= '5';  // an exact tie goes away from zero
    }
    digits.resize(kSignificantDigits);
    if (round_up) RoundUp(digits, exponent);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return MakeDecimal(digits, exponent);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// strtod in the "C" locale, whatever the process locale is.
double StrtodC(const char* text) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return strtod_l(text, nullptr, c_locale);
}

}  // namespace

void AppendInteger(std::string& out, std::int64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

std::string IntegerText(std::int64_t value) {
  std::string out;
  AppendInteger(out, value);
  return out;
}

void AppendGeneral(std::string& out, double value, std::string_view decimal_separator) {
  if (std::isnan(value)) {
    out += "NAN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-INF" : "INF";
    return;
  }
  if (value == 0) {
    out += '0';
    return;
  }
  if (value < 0) out += '-';
  const Decimal d = RoundToSignificant(std::fabs(value));
  const std::string_view digits(d.digits, static_cast<size_t>(d.count));
  if (d.exponent < -4 || d.exponent >= kSignificantDigits) {
    out += digits[0];
    if (d.count > 1) {
      out += decimal_separator;
      out += digits.substr(1);
    }
    out += 'E';
    AppendInteger(out, d.exponent);
  } else if (d.exponent >= 0) {
    const auto int_digits = static_cast<size_t>(d.exponent) + 1;
    if (digits.size() <= int_digits) {
      out += digits;
      out.append(int_digits - digits.size(), '0');
    } else {
      out += digits.substr(0, int_digits);
      out += decimal_separator;
      out += digits.substr(int_digits);
    }
  } else {
    out += '0';
    out += decimal_separator;
    out.append(static_cast<size_t>(-d.exponent - 1), '0');
    out += digits;
  }
}

std::string GeneralText(double value, std::string_view decimal_separator) {
  std::string out;
  AppendGeneral(out, value, decimal_separator);
  return out;
}

double ParseReal(std::string_view text, std::string_view decimal_separator) {
  const auto fail = [&] { return EConvertError(FormatMessage(kNotValidFloat, text)); };
  size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  while (n > i && text[n - 1] == ' ') --n;
  std::string plain;  // the number with a '.' separator, for the C-locale conversion
  if (i < n && (text[i] == '+' || text[i] == '-')) plain += text[i++];
  int mantissa_digits = 0;
  bool seen_separator = false;
  while (i < n) {
    if (IsDigit(text[i])) {
      plain += text[i++];
      ++mantissa_digits;
    } else if (!seen_separator && !decimal_separator.empty() &&
               text.substr(i, decimal_separator.size()) == decimal_separator) {
      plain += '.';
      i += decimal_separator.size();
      seen_separator = true;
    } else {
      break;
    }
  }
  if (mantissa_digits == 0) throw fail();
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    plain += 'e';
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) plain += text[i++];
    int exponent_digits = 0;
    while (i < n && IsDigit(text[i])) {
      plain += text[i++];
      ++exponent_digits;
    }
    if (exponent_digits == 0) throw fail();
  }
  if (i != n) throw fail();
  const double value = StrtodC(plain.c_str());
  if (std::isinf(value)) throw fail();
  return value;
}

std::optional<std::int32_t> TryParseInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  text.remove_prefix(i);
  if (text.empty()) return std::nullopt;

  size_t hex_prefix = 0;
  if (text[0] == '$' || text[0] == 'x' || text[0] == 'X') {
    hex_prefix = 1;
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    hex_prefix = 2;
  }
  if (hex_prefix != 0) {
    text.remove_prefix(hex_prefix);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
      const int v = HexValue(c);
      if (v < 0) return std::nullopt;
      value = value * 16 + static_cast<std::uint64_t>(v);
      if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  }

  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::uint8_t ToleranceFromText(std::string_view text) {
  const auto value = TryParseInteger(text);
  if (!value) return 20;
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(*value) & 0xFFu);
}

}  // namespace base
