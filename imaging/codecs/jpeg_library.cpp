#include "imaging/codecs/jpeg_library.h"

#include <jerror.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/errors.h"
#include "base/messages.h"
#include "imaging/codecs/byte_reader.h"

namespace imaging::codecs::jpeg {
namespace {

void ErrorExit(j_common_ptr cinfo) {
  const int code = cinfo->err->msg_code;
  Fail(cinfo, code == JERR_OUT_OF_MEMORY ? JpegResult::kOutOfMemory
              : code == JERR_INPUT_EOF   ? JpegResult::kTruncated
                                         : JpegResult::kInvalid);
}

// Warnings that mean missing or damaged pixel data stop the decoding: the
// library would fill the rest with grey, and a half-made picture is worse than
// an error. Other warnings (stray bytes between markers) are harmless.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF: Fail(cinfo, JpegResult::kTruncated);
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_HUFF_BAD_CODE:
      Fail(cinfo, JpegResult::kInvalid);
    default: break;
  }
}

void OutputNothing(j_common_ptr) {}

// Real encoders make a few dozen scans at most; each scan walks every block, so
// a file of hundreds of empty ones would take minutes.
constexpr int kMaxScans = 50;

// Annex K's luminance table, in natural order: libjpeg scales it by quality.
constexpr std::uint16_t kStandardLuma[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24,  40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35,  55,  64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

// libjpeg's entry of the table for `quality`, limited to baseline's 255.
long ScaledEntry(std::uint16_t standard, int quality) {
  const long scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  return std::min(255L, std::max(1L, (standard * scale + 50) / 100));
}

}  // namespace

[[noreturn]] void ThrowInvalidJpeg() { throw EInvalidGraphic(std::string(base::kJpegImageNotValid)); }

[[noreturn]] void Fail(j_common_ptr cinfo, JpegResult result) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  errors->result = result;
  std::longjmp(errors->jump, 1);
}

void UseOurErrors(JpegErrors& errors) {
  jpeg_std_error(&errors.pub);
  errors.pub.error_exit = ErrorExit;
  errors.pub.emit_message = EmitMessage;
  errors.pub.output_message = OutputNothing;
}

[[noreturn]] void ThrowFor(JpegResult result) {
  switch (result) {
    case JpegResult::kTruncated: ThrowStreamRead();
    case JpegResult::kOutOfMemory: base::ThrowOutOfMemory();
    default: ThrowInvalidJpeg();
  }
}

void CountScans(j_common_ptr cinfo) {
  if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
    Fail(cinfo, JpegResult::kInvalid);
}

std::uint64_t CoefficientBytes(const jpeg_decompress_struct& cinfo) {
  std::uint64_t total = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    const auto round_up = [](std::uint64_t n, std::uint64_t m) { return m == 0 ? n : (n + m - 1) / m * m; };
    total += round_up(comp.width_in_blocks, static_cast<std::uint64_t>(comp.h_samp_factor)) *
             round_up(comp.height_in_blocks, static_cast<std::uint64_t>(comp.v_samp_factor)) * 64 * sizeof(JCOEF);
  }
  return total;
}

int QualityOfTable(const std::uint16_t* luma) {
  int best = 0;
  long best_distance = 0;
  for (int quality = 1; quality <= 100; ++quality) {
    long distance = 0;
    for (int i = 0; i < 64; ++i) distance += std::labs(ScaledEntry(kStandardLuma[i], quality) - luma[i]);
    // Ties go to the higher quality: nothing is lost by it.
    if (best == 0 || distance <= best_distance) best = quality, best_distance = distance;
  }
  return best;
}

int QualityOf(const jpeg_decompress_struct& cinfo) {
  if (cinfo.num_components < 1) return 0;
  const int slot = cinfo.comp_info[0].quant_tbl_no;
  const JQUANT_TBL* table = slot >= 0 && slot < NUM_QUANT_TBLS ? cinfo.quant_tbl_ptrs[slot] : nullptr;
  if (table == nullptr) return 0;
  std::uint16_t luma[64];
  for (int i = 0; i < 64; ++i) luma[i] = table->quantval[i];
  return QualityOfTable(luma);
}

ChromaSampling SamplingOf(const jpeg_decompress_struct& cinfo) {
  if (cinfo.num_components != 3) return {};
  const jpeg_component_info* c = cinfo.comp_info;
  // Only what the writer makes: both chroma planes whole blocks of the luma's.
  if (c[1].h_samp_factor != 1 || c[1].v_samp_factor != 1 || c[2].h_samp_factor != 1 || c[2].v_samp_factor != 1)
    return {};
  const int h = c[0].h_samp_factor, v = c[0].v_samp_factor;
  if (h < 1 || h > 2 || v < 1 || v > 2) return {};
  return {static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(v)};
}

}  // namespace imaging::codecs::jpeg
