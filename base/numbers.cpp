#include "base/numbers.h"

#include <algorithm>
#include <array>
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
// trailing zeros as one integer of `count` digits, and the power of ten of the
// first one.
struct Decimal {
  std::uint64_t digits = 0;
  int count = 0;
  int exponent = 0;
};

Decimal MakeDecimal(std::uint64_t digits, int count, int exponent) {
  while (count > 1 && digits % 10 == 0) digits /= 10, --count;
  return Decimal{digits, count, exponent};
}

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

// "00" to "99", for writing two digits at a time: for the short integers the
// trace is full of, faster than EightDigits below.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The last `count` (at most 8) decimal digits of `v`, with leading zeros.
void WriteSmallDigits(char* out, std::uint32_t v, int count) {
  int i = count;
  while (i >= 2) {
    const std::uint32_t q = v / 100;
    const auto pair = static_cast<size_t>(v - q * 100) * 2;
    v = q;
    out[--i] = kDigitPairs[pair + 1];
    out[--i] = kDigitPairs[pair];
  }
  if (i == 1) out[0] = static_cast<char>('0' + v % 10);
}

// The eight decimal digits of `v` (below 10^8), leading zeros included, in
// the bytes of a word, first digit lowest: the four pairs are split side by
// side in the word's lanes.
constexpr std::uint64_t EightDigits(std::uint32_t v) {
  const std::uint64_t groups = (v / 10000) | (std::uint64_t{v % 10000} << 32);  // 4 + 4 digits
  const std::uint64_t high_pairs = ((groups * 10486) >> 20) & 0x0000007F0000007Full;  // n / 100
  const std::uint64_t pairs = ((groups - 100 * high_pairs) << 16) | high_pairs;       // 16-bit lanes
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Full;           // n / 10
  return (tens | ((pairs - 10 * tens) << 8)) + 0x3030303030303030ull;
}

// The digits after the point of each whole number of 256ths, 0.00390625 apart:
// at most eight, without trailing zeros.
struct Fraction {
  char digits[8];
  int count;
};
constexpr std::array<Fraction, 256> kFractions = [] {
  std::array<Fraction, 256> t{};
  for (std::uint32_t f = 1; f < 256; ++f) {
    Fraction& x = t[f];
    const std::uint64_t bytes = EightDigits(f * 390625u);
    for (int i = 0; i < 8; ++i) x.digits[i] = static_cast<char>(bytes >> (8 * i));
    x.count = 8;
    while (x.digits[x.count - 1] == '0') --x.count;
  }
  return t;
}();

// GCC's and Clang's 128-bit integers; the multiplications below need 116 bits.
__extension__ typedef unsigned __int128 Uint128;

// The sixteen decimal digits of `v` (below 10^16), leading zeros included, as
// the bytes of one word, first digit lowest. Kept in registers: parts of it are
// shifted out rather than read back from memory just written.
Uint128 SixteenDigits(std::uint64_t v) {
  const std::uint64_t high = v / 100000000u;
  return EightDigits(static_cast<std::uint32_t>(high)) |
         static_cast<Uint128>(EightDigits(static_cast<std::uint32_t>(v - high * 100000000u))) << 64;
}

// The 16 bytes of `bytes` at out[0..16), lowest first.
void StoreSixteen(char* out, Uint128 bytes) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(out, &bytes, 16);
#else
  for (int i = 0; i < 16; ++i) out[i] = static_cast<char>(bytes >> (8 * i));
#endif
}

// 5^0 ... 5^27: 5^27 still fits 64 bits, so m * 5^k fits 128 for any mantissa m.
constexpr int kMaxFastPower = 27;

constexpr std::array<std::uint64_t, kMaxFastPower + 1> kPowersOfFive = [] {
  std::array<std::uint64_t, kMaxFastPower + 1> powers{};
  std::uint64_t p = 1;
  for (auto& v : powers) v = p, p *= 5;
  return powers;
}();

// The rounding for values from about 1e-13 to 1e15, exactly, in integers: with
// value = m * 2^e, value * 10^k = m * 5^k * 2^(e + k), and the bits shifted out
// decide the rounding (a tie goes away from zero). False for other values.
bool RoundToSignificantFast(double value, Decimal& d) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int biased = static_cast<int>(bits >> 52);  // the sign bit is clear
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int e = biased - 1075;  // value = m * 2^e
  // floor(log10(2^(e + 52))): the decimal exponent of the first digit, or one less.
  int exponent = ((e + 52) * 78913) >> 18;
  // Scaled to 15 digits before the point, or 16 when the guess is one short.
  const int k = kSignificantDigits - 1 - exponent;
  if (k < 0 || k > kMaxFastPower) return false;
  const Uint128 product = static_cast<Uint128>(m) * kPowersOfFive[static_cast<size_t>(k)];
  const int shift = e + k;
  std::uint64_t n;
  bool round_up = false;
  if (shift >= 0) {  // at most 1: value * 10^k is below 10^16
    n = static_cast<std::uint64_t>(product << shift);
  } else {
    const int s = -shift;
    if (s >= 127) return false;
    n = static_cast<std::uint64_t>(product >> s);
    const Uint128 rest = product & ((static_cast<Uint128>(1) << s) - 1);
    round_up = rest >= (static_cast<Uint128>(1) << (s - 1));
  }
  constexpr std::uint64_t kLow = 100000000000000ull, kHigh = 1000000000000000ull;  // 10^14, 10^15
  // With 16 digits, whatever was shifted out is below one unit of the last, so
  // that digit alone decides. Either way is equally likely: no branch.
  const bool sixteen = n >= kHigh;
  const std::uint64_t tenth = n / 10;
  round_up = sixteen ? n - 10 * tenth >= 5 : round_up;
  n = sixteen ? tenth : n;
  exponent += sixteen;
  if (round_up && ++n == kHigh) {  // 999...9.5 rounded up to a power of ten
    n = kLow;
    ++exponent;
  }
  d = MakeDecimal(n, kSignificantDigits, exponent);
  return true;
}

// From the value's decimal expansion: any finite positive value. Its buffers are
// large, so it stays out of the common path's frame.
[[gnu::noinline]] Decimal RoundToSignificantFromText(double value) {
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
  std::uint64_t value_digits = 0;
  for (int i = 0; i < n; ++i) value_digits = value_digits * 10 + static_cast<std::uint64_t>(digits[i] - '0');
  return MakeDecimal(value_digits, n, exponent);
}

Decimal RoundToSignificant(double value) {
  if (Decimal d; value >= DBL_MIN && RoundToSignificantFast(value, d)) return d;
  return RoundToSignificantFromText(value);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The separator, of at most 8 bytes.
char* PutSeparator(char* out, std::string_view decimal_separator) {
  if (decimal_separator.size() == 1) {
    *out = decimal_separator[0];
    return out + 1;
  }
  const size_t n = std::min<size_t>(decimal_separator.size(), 8);
  std::memcpy(out, decimal_separator.data(), n);
  return out + n;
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

char* FormatLongerInteger(char* out, std::int64_t value) {
  // Coordinates, channels and weights: most numbers the trace writes are small.
  if (value >= 0 && value < 1000) {
    const int count = value < 10 ? 1 : value < 100 ? 2 : 3;
    WriteSmallDigits(out, static_cast<std::uint32_t>(value), count);
    return out + count;
  }
  return std::to_chars(out, out + 20, value).ptr;
}

char* FormatWhole256ths(char* out, std::uint32_t numerator, std::string_view decimal_separator) {
  // Below 2^31 such a value has at most 15 significant digits, so its rounding
  // is exact: the digits come straight from the integer and the 256ths (each
  // 0.00390625).
  out = FormatInteger(out, numerator >> 8);
  if (const std::uint32_t fraction = numerator & 0xFF; fraction != 0) {
    out = PutSeparator(out, decimal_separator);
    const Fraction& digits = kFractions[fraction];
    std::memcpy(out, digits.digits, sizeof digits.digits);  // within the room the caller gives
    out += digits.count;
  }
  return out;
}

char* FormatGeneral(char* out, double value, std::string_view decimal_separator) {
  const auto put = [&out](const char* p, size_t n) {
    std::memcpy(out, p, n);
    out += n;
  };
  const auto put_separator = [&out, &decimal_separator] { out = PutSeparator(out, decimal_separator); };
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
  if (value < 0) *out++ = '-';
  const double magnitude = std::fabs(value);
  // Whole multiples of 1/256 (the trace's weights and their sums).
  const double scaled = magnitude * 256;
  if (scaled < 2147483648.0 && scaled == static_cast<double>(static_cast<std::int64_t>(scaled)))
    return FormatWhole256ths(out, static_cast<std::uint32_t>(scaled), decimal_separator);
  const Decimal d = RoundToSignificant(magnitude);
  const int count = d.count;
  // The digits, first lowest; parts go out 16 bytes at a time into the room
  // the caller gives.
  const Uint128 digits = SixteenDigits(d.digits) >> (8 * (16 - count));
  const auto copy = [&out, digits](int from, int n) {
    StoreSixteen(out, digits >> (8 * from));
    out += n;
  };
  if (d.exponent < -4 || d.exponent >= kSignificantDigits) {
    *out++ = static_cast<char>(digits);
    if (count > 1) {
      put_separator();
      copy(1, count - 1);
    }
    *out++ = 'E';
    return std::to_chars(out, out + 8, d.exponent).ptr;
  }
  if (d.exponent >= 0) {
    const int int_digits = d.exponent + 1;
    if (count <= int_digits) {
      copy(0, count);
      std::memset(out, '0', static_cast<size_t>(int_digits - count));
      return out + (int_digits - count);
    }
    copy(0, int_digits);
    put_separator();
    copy(int_digits, count - int_digits);
    return out;
  }
  *out++ = '0';
  put_separator();
  const auto zeros = static_cast<size_t>(-d.exponent - 1);
  std::memset(out, '0', zeros);
  out += zeros;
  copy(0, count);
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
