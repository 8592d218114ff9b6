// Text <-> number conversions with the program's exact rules: the general real
// format of the trace, plain integers, the angle parse and the strict integer parse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// Plain decimal: minus sign when negative, no padding or grouping, any locale.
void AppendInteger(std::string& out, std::int64_t value);
std::string IntegerText(std::int64_t value);

// General real form: rounded to 15 significant digits (exact decimal ties away
// from zero), trailing zeros dropped; fixed notation for magnitudes from 1e-4 up
// to below 1e15, otherwise "d[.ddd]E[-]x". Zero is "0". `decimal_separator` is
// the locale's ("," in a Russian locale).
void AppendGeneral(std::string& out, double value, std::string_view decimal_separator);
// The same written at `out`, which must have room for kMaxGeneralLength bytes;
// returns the end. Only the first 8 bytes of the separator are used.
inline constexpr size_t kMaxGeneralLength = 48;
char* FormatGeneral(char* out, double value, std::string_view decimal_separator);
// What FormatGeneral writes for numerator / 256 (numerator below 2^31), without
// the real, in the same room: the trace's weights.
char* FormatWhole256ths(char* out, std::uint32_t numerator, std::string_view decimal_separator);
// FormatInteger's way for all but single digits.
char* FormatLongerInteger(char* out, std::int64_t value);
// Plain decimal at `out` (room for 20 bytes); returns the end.
inline char* FormatInteger(char* out, std::int64_t value) {
  // Most numbers a trace writes are single digits: those without a call.
  if (static_cast<std::uint64_t>(value) < 10) {
    *out = static_cast<char>('0' + value);
    return out + 1;
  }
  return FormatLongerInteger(out, value);
}
std::string GeneralText(double value, std::string_view decimal_separator);

// The angle box's conversion: spaces around an optional sign, digits with at most
// one `decimal_separator`, an optional exponent. Anything else, or a value outside
// the double range, throws EConvertError "'text' is not a valid floating point value".
double ParseReal(std::string_view text, std::string_view decimal_separator);

// Strict conversion: leading spaces (code 32 only), then a signed decimal within
// int32, or "$", "x", "X", "0x", "0X" and hex digits fitting 32 bits (two's
// complement). Nothing may follow. Returns nullopt on failure.
std::optional<std::int32_t> TryParseInteger(std::string_view text);

// The merge tolerance: the low 8 bits of the strict conversion, 20 when it fails.
std::uint8_t ToleranceFromText(std::string_view text);

}  // namespace base
