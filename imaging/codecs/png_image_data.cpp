#include "imaging/codecs/png_image_data.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "base/messages.h"
#include "base/work_crew.h"
#include "base/bands_in_order.h"

namespace imaging::codecs {

void WritePngChunk(ByteSink& sink, const char (&type)[5], std::initializer_list<ChunkPiece> pieces) {
  size_t size = 0;
  for (const ChunkPiece& p : pieces) size += p.size;
  std::uint8_t head[8];
  StoreBE32(head, static_cast<std::uint32_t>(size));
  std::copy(type, type + 4, head + 4);
  uLong crc = crc32(0, head + 4, 4);
  sink.Write(head, 8);
  for (const ChunkPiece& p : pieces) {
    if (p.size == 0) continue;
    crc = crc32_z(crc, p.data, p.size);
    sink.Write(p.data, p.size);
  }
  std::uint8_t tail[4];
  StoreBE32(tail, static_cast<std::uint32_t>(crc));
  sink.Write(tail, 4);
}

namespace {

// Measured on 24-megapixel photos: igzip's level 2 with the "up" filter
// deflates five times as fast as zlib's level 4 for files within 1% of its size.
constexpr int kLevel = 2;
constexpr size_t kBandBytes = size_t{1} << 20;
constexpr size_t kWindow = 32768;  // deflate's history
// Deflate, 32K window, "fast" level; the check bits make it a multiple of 31.
constexpr std::uint8_t kZlibHeader[2] = {0x78, 0x5E};

struct Band {
  // Its first `deflated_size` bytes; the buffer keeps its size between rounds,
  // so it is not cleared again for every band.
  std::vector<std::uint8_t> deflated;
  size_t deflated_size = 0;
  std::uint32_t adler = 1;  // of the band's filtered rows
  size_t filtered_size = 0;
};

class BandDeflater {
 public:
  explicit BandDeflater(const PngRows& rows)
      : rows_(rows), line_(rows.bytes + 1), previous_(rows.bytes), current_(rows.bytes),
        level_buffer_(ISAL_DEF_LVL2_DEFAULT) {}

  // Rows [first, end) into `band`; the last band ends the stream.
  void Deflate(int first, int end, bool last, Band& band) {
    // The rows before the band are filtered again for the dictionary: the
    // band then compresses as it would in one long stream.
    const int context = std::min<int>(first, static_cast<int>((kWindow + line_ - 1) / line_));
    const size_t context_bytes = static_cast<size_t>(context) * line_;
    Filter(first - context, end);
    std::uint8_t* data = filtered_.data() + context_bytes;
    band.filtered_size = static_cast<size_t>(end - first) * line_;
    band.adler = isal_adler32(1, data, band.filtered_size);

    isal_zstream z;
    isal_deflate_init(&z);
    z.level = kLevel;
    z.level_buf = level_buffer_.data();
    z.level_buf_size = static_cast<std::uint32_t>(level_buffer_.size());
    z.gzip_flag = IGZIP_DEFLATE;
    z.end_of_stream = last ? 1 : 0;
    // A band not last ends with an empty stored block: byte-aligned, not final.
    z.flush = last ? NO_FLUSH : SYNC_FLUSH;
    if (context_bytes > 0) {
      const size_t dictionary = std::min(kWindow, context_bytes);
      if (isal_deflate_set_dict(&z, data - dictionary, static_cast<std::uint32_t>(dictionary)) != COMP_OK)
        base::ThrowWriteFailed();
    }
    z.next_in = data;
    z.avail_in = static_cast<std::uint32_t>(band.filtered_size);
    const size_t room = band.filtered_size + band.filtered_size / 8 + 1024;
    if (band.deflated.size() < room) band.deflated.resize(room);
    size_t written = 0;
    for (;;) {
      z.next_out = band.deflated.data() + written;
      z.avail_out = static_cast<std::uint32_t>(band.deflated.size() - written);
      if (isal_deflate(&z) != COMP_OK) base::ThrowWriteFailed();
      written = band.deflated.size() - z.avail_out;
      if (z.avail_out > 0) break;  // room left: all input taken and flushed
      band.deflated.resize(band.deflated.size() * 2);
    }
    if (z.avail_in != 0 || (last && z.internal_state.state != ZSTATE_END)) base::ThrowWriteFailed();
    band.deflated_size = written;
  }

 private:
  void Filter(int from, int end) {
    filtered_.resize(static_cast<size_t>(end - from) * line_);
    if (rows_.filter_up) {
      if (from > 0)
        rows_.fill(from - 1, previous_.data());
      else
        std::fill(previous_.begin(), previous_.end(), 0);
    }
    std::uint8_t* out = filtered_.data();
    for (int y = from; y < end; ++y, out += line_) {
      out[0] = rows_.filter_up ? 2 : 0;
      if (!rows_.filter_up) {
        rows_.fill(y, out + 1);
        continue;
      }
      rows_.fill(y, current_.data());
      const std::uint8_t* c = current_.data();
      const std::uint8_t* p = previous_.data();
      for (size_t i = 0; i < rows_.bytes; ++i) out[1 + i] = static_cast<std::uint8_t>(c[i] - p[i]);
      current_.swap(previous_);
    }
  }

  const PngRows& rows_;
  const size_t line_;
  std::vector<std::uint8_t> previous_, current_, filtered_, level_buffer_;
};

}  // namespace

void WritePngImageData(const PngRows& rows, ByteSink& sink) {
  const size_t line = rows.bytes + 1;
  const int band_rows = static_cast<int>(std::max<size_t>(1, std::min<size_t>(kBandBytes / line, rows.height)));
  const int bands = (rows.height + band_rows - 1) / band_rows;
  base::WorkCrew crew(base::CrewFor(bands));
  std::vector<BandDeflater> deflaters(static_cast<size_t>(crew.Members()), BandDeflater(rows));
  std::uint32_t adler = 1;
  base::BandsInOrder<Band>(
      crew, bands,
      [&](int band, int member, Band& out) {
        deflaters[static_cast<size_t>(member)].Deflate(band * band_rows, std::min(rows.height, (band + 1) * band_rows),
                                                      band == bands - 1, out);
      },
      [&](int band, const Band& b) {
        adler = static_cast<std::uint32_t>(adler32_combine(adler, b.adler, static_cast<z_off_t>(b.filtered_size)));
        std::uint8_t trailer[4];
        StoreBE32(trailer, adler);
        WritePngChunk(sink, "IDAT",
                      {{kZlibHeader, band == 0 ? sizeof kZlibHeader : 0},
                       {b.deflated.data(), b.deflated_size},
                       {trailer, band == bands - 1 ? sizeof trailer : 0}});
      });
}

}  // namespace imaging::codecs
