// Every fixed message text of the program, each in one place, and the one helper
// that fills its placeholder. Texts are never reworded or punctuated elsewhere.
#pragma once

#include <string>
#include <string_view>

namespace base {

inline constexpr std::string_view kBitmapImageNotValid = "Bitmap image is not valid";
inline constexpr std::string_view kIconImageNotValid = "Icon image is not valid";
inline constexpr std::string_view kMetafileNotValid = "Metafile is not valid";
inline constexpr std::string_view kPngImageNotValid = "PNG image is not valid";
inline constexpr std::string_view kJpegImageNotValid = "JPEG image is not valid";
inline constexpr std::string_view kHeifImageNotValid = "HEIF image is not valid";
inline constexpr std::string_view kAvifImageNotValid = "AVIF image is not valid";
inline constexpr std::string_view kWebpImageNotValid = "WebP image is not valid";
inline constexpr std::string_view kTiffImageNotValid = "TIFF image is not valid";
inline constexpr std::string_view kGifImageNotValid = "GIF image is not valid";
inline constexpr std::string_view kJxlImageNotValid = "JPEG XL image is not valid";
inline constexpr std::string_view kStreamReadError = "Stream read error";
inline constexpr std::string_view kStreamWriteError = "Stream write error";
inline constexpr std::string_view kCannotOpenFile = "Cannot open file %s";
inline constexpr std::string_view kCannotCreateFile = "Cannot create file %s";
inline constexpr std::string_view kUnknownExtension = "Unknown picture file extension (.%s)";
// Saving under a name of no format the program writes: the extension, then
// the list of those it does.
inline constexpr std::string_view kCannotSaveAs = "Pictures cannot be saved as .%s; they are saved as %s";
inline constexpr std::string_view kNotValidFloat = "'%s' is not a valid floating point value";
// The second line is the C library's text for the error number.
inline constexpr std::string_view kSystemError = "System Error.  Code: %d.\r\n%s";

// Saving under a kind that cannot hold the picture.
inline constexpr std::string_view kIconTooLarge = "An icon can be at most 256 x 256 pixels";
inline constexpr std::string_view kJpegTooLarge = "JPEG holds at most 65500 x 65500 pixels";
inline constexpr std::string_view kWebpTooLarge = "WebP holds at most 16383 x 16383 pixels";
inline constexpr std::string_view kGifTooLarge = "GIF holds at most 65535 x 65535 pixels";
inline constexpr std::string_view kWmfTooLarge = "A Windows metafile can hold at most 32767 x 32767 pixels";
// The command-line tool draws metafiles through a module; the argument says why
// it could not be loaded.
inline constexpr std::string_view kNoMetafileModule = "Metafiles cannot be drawn: %s";
// A format whose codec module cannot be loaded: the format, then why.
inline constexpr std::string_view kNoCodecModule = "%s pictures cannot be opened or saved: %s";
inline constexpr std::string_view kNotAMetafile = "Only an enhanced metafile can be saved as .emf";
// Only BMP reads a file of no bytes back as the empty bitmap.
inline constexpr std::string_view kEmptyPictureOnlyBmp = "An empty picture (0 x 0 pixels) is saved only as .bmp";
// The command line's input that holds nothing to turn, merge or save.
inline constexpr std::string_view kEmptyInput = "%s holds an empty picture (0 x 0 pixels)";
// A picture over the pixel cap: its size ("W x H"), then what the cap allows.
inline constexpr std::string_view kPictureTooLarge = "The picture is %s pixels; povorot opens pictures up to %s pixels";
// An angle past which a double keeps no fraction of a turn worth drawing.
inline constexpr std::string_view kAngleOutOfRange = "The angle must lie between -10000000 and 10000000 degrees";
// A crop of a picture too thin or small for any whole pixel to stay.
inline constexpr std::string_view kNothingWouldRemain = "Nothing of the picture would remain";

// The tolerance a merge uses when none is given, as the window's field starts.
inline constexpr std::string_view kDefaultToleranceText = "40";

// Replaces the first "%s" of `pattern` with `arg`.
std::string FormatMessage(std::string_view pattern, std::string_view arg);

// "System Error.  Code: N." CR LF and strerror(N).
std::string SystemErrorMessage(int error_number);

// The failures every layer reports the same way, thrown with their texts:
// out of memory (EOSError, the system's error 12), "Cannot create file %s"
// (EFCreateError) and "Stream write error" (EWriteError; `file`, when given,
// names a file the text alone does not, see base::Error::File()).
[[noreturn]] void ThrowOutOfMemory();
[[noreturn]] void ThrowCannotCreate(const std::string& name);
[[noreturn]] void ThrowWriteFailed(const std::string& file = {});

}  // namespace base
