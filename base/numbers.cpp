#include "base/numbers.h"

#include <algorithm>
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

// A positive finite value rounded to 15 significant digits: the digits without
// trailing zeros, and the power of ten of the first one.
struct Decimal {
  char digits[kSignificantDigits + 1];
  int count = 0;
  int exponent = 0;
};

// Digits (without the point) and exponent of to_chars' scientific form
// "d.ddde[+-]xx", into `digits`, which must hold all of them.
int ParseScientific(const char* first, const char* last, char* digits, int& exponent) {
  int n = 0;
  const char* p = first;
  for (; p != last && *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  ++p;  // 'e'
  const bool negative = *p == '-';
  ++p;  // the sign is always written
  int e = 0;
  for (; p != last; ++p) e = e * 10 + (*p - '0');
  exponent = negative ? -e : e;
  return n;
}

// Adds one unit in the last of `n` digits, carrying into the exponent.
void RoundUp(char* digits, int n, int& exponent) {
  int i = n;
  while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
  if (i == 0) {
    digits[0] = '1';
    ++exponent;
  } else {
    ++digits[i - 1];
  }
}

Decimal RoundToSignificant(double value) {
  char buf[1024];
  char digits[832];
  int exponent = 0;
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  int n = ParseScientific(buf, res.ptr, digits, exponent);
  if (n > kSignificantDigits) {
    bool round_up;
    // The shortest form S lies within half an ulp of the value, and an ulp is less
    // than 0.23 units of the 15th digit: S's own digits decide unless they sit
    // near the middle. Subnormal values have no such density.
    const int tail = (digits[15] - '0') * 10 + (n > 16 ? digits[16] - '0' : 0);
    if (value >= DBL_MIN && (tail < 38 || tail > 62)) {
      round_up = tail > 50;
    } else {
      // Decide from a longer, correctly rounded expansion, and from the exact one
      // when it looks like a tie.
      res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 24);
      n = ParseScientific(buf, res.ptr, digits, exponent);
      round_up = digits[kSignificantDigits] >= '5';
      if (std::memcmp(digits + kSignificantDigits, "5000000000", 10) == 0) {
        res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 800);
        n = ParseScientific(buf, res.ptr, digits, exponent);
        round_up = digits[kSignificantDigits] >= '5';  // an exact tie goes away from zero
      }
    }
    n = kSignificantDigits;
    if (round_up) RoundUp(digits, n, exponent);
  } else if (value < DBL_MIN) {
    // A short form of a subnormal value need not be its 15-digit rounding.
    res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 800);
    n = ParseScientific(buf, res.ptr, digits, exponent);
    const bool round_up = n > kSignificantDigits && digits[kSignificantDigits] >= '5';
    n = std::min(n, kSignificantDigits);
    if (round_up) RoundUp(digits, n, exponent);
  }
  while (n > 1 && digits[n - 1] == '0') --n;
  Decimal d;
  d.count = n;
  std::memcpy(d.digits, digits, static_cast<size_t>(n));
  d.exponent = exponent;
  return d;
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
  out.append(buf, FormatInteger(buf, value));
}

std::string IntegerText(std::int64_t value) {
  std::string out;
  AppendInteger(out, value);
  return out;
}

char* FormatInteger(char* out, std::int64_t value) { return std::to_chars(out, out + 20, value).ptr; }

char* FormatGeneral(char* out, double value, std::string_view decimal_separator) {
  const auto put = [&out](const char* p, size_t n) {
    std::memcpy(out, p, n);
    out += n;
  };
  if (std::isnan(value)) {
    put("NAN", 3);
    return out;
  }
  if (std::isinf(value)) {
    if (value < 0) *out++ = '-';
    put("INF", 3);
    return out;
  }
  if (value == 0) {
    *out++ = '0';
    return out;
  }
  const std::string_view separator = decimal_separator.substr(0, 8);
  if (value < 0) *out++ = '-';
  const double magnitude = std::fabs(value);
  // Whole multiples of 1/256 below 2^23 (the trace's weights and their sums)
  // have at most 15 significant digits, so their rounding is exact: their
  // digits come straight from the integer and the 256ths (each 0.00390625).
  const double scaled = magnitude * 256;
  if (scaled < 2147483648.0 && scaled == static_cast<double>(static_cast<std::int64_t>(scaled))) {
    const auto k = static_cast<std::uint32_t>(scaled);
    out = std::to_chars(out, out + 12, k >> 8).ptr;
    if (const std::uint32_t fraction = k & 0xFF; fraction != 0) {
      put(separator.data(), separator.size());
      std::uint32_t digits = fraction * 390625u;  // eight digits
      int count = 8;
      while (digits % 10 == 0) digits /= 10, --count;
      for (int i = count - 1; i >= 0; --i, digits /= 10) out[i] = static_cast<char>('0' + digits % 10);
      out += count;
    }
    return out;
  }
  const Decimal d = RoundToSignificant(magnitude);
  const auto count = static_cast<size_t>(d.count);
  if (d.exponent < -4 || d.exponent >= kSignificantDigits) {
    *out++ = d.digits[0];
    if (count > 1) {
      put(separator.data(), separator.size());
      put(d.digits + 1, count - 1);
    }
    *out++ = 'E';
    return std::to_chars(out, out + 8, d.exponent).ptr;
  }
  if (d.exponent >= 0) {
    const auto int_digits = static_cast<size_t>(d.exponent) + 1;
    if (count <= int_digits) {
      put(d.digits, count);
      std::memset(out, '0', int_digits - count);
      return out + (int_digits - count);
    }
    put(d.digits, int_digits);
    put(separator.data(), separator.size());
    put(d.digits + int_digits, count - int_digits);
    return out;
  }
  *out++ = '0';
  put(separator.data(), separator.size());
  const auto zeros = static_cast<size_t>(-d.exponent - 1);
  std::memset(out, '0', zeros);
  out += zeros;
  put(d.digits, count);
  return out;
}

void AppendGeneral(std::string& out, double value, std::string_view decimal_separator) {
  char text[kMaxGeneralLength];
  out.append(text, FormatGeneral(text, value, decimal_separator));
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
