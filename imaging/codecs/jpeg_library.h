// What the JPEG reader, writer and lossless turns share of libjpeg: its
// errors turned into results and exceptions, the scan limit, and the
// quality a file's quantisation tables were made with.
#pragma once

// jpeglib.h takes size_t and FILE from these.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>

#include "imaging/raster.h"

namespace imaging::codecs::jpeg {

[[noreturn]] void ThrowInvalidJpeg();

enum class JpegResult { kOk, kTruncated, kInvalid, kOutOfMemory };

// libjpeg reports through these; a fatal error or a warning that the data is
// cut or corrupt jumps back to the frame that set `jump`.
struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  JpegResult result = JpegResult::kOk;
};

// Ends libjpeg's work with `result`, jumping back to the frame that set the jump.
[[noreturn]] void Fail(j_common_ptr cinfo, JpegResult result);
// Sets `errors` up to report through Fail, and nothing to the terminal.
void UseOurErrors(JpegErrors& errors);
// The exception for a result other than kOk.
[[noreturn]] void ThrowFor(JpegResult result);

// A progress monitor that refuses a file of more scans than real encoders make.
void CountScans(j_common_ptr cinfo);

// What libjpeg holds for a file of several scans: every component's blocks,
// whole MCUs of them, 64 two-byte coefficients each.
std::uint64_t CoefficientBytes(const jpeg_decompress_struct& cinfo);

// The quality (1-100) whose scaled standard table is nearest to `luma` (in
// natural order), as libjpeg-made files give exactly and common tools estimate
// others.
int QualityOfTable(const std::uint16_t* luma);
// The quality and chroma sampling of a file whose header libjpeg has read;
// 0 and unknown for a greyscale or unusual file.
int QualityOf(const jpeg_decompress_struct& cinfo);
ChromaSampling SamplingOf(const jpeg_decompress_struct& cinfo);

// The identifiers that start the EXIF and XMP APP1 segments.
inline constexpr char kExifId[] = "Exif\0";                      // and a second 0: 6 bytes
inline constexpr char kXmpId[] = "http://ns.adobe.com/xap/1.0/";  // and its 0: 29 bytes

}  // namespace imaging::codecs::jpeg
