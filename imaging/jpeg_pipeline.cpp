#include "imaging/jpeg_pipeline.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/memory.h"
#include "base/messages.h"
#include "base/work_crew.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/file_writing.h"
#include "imaging/picture_files.h"
#include "imaging/picture_formats.h"
#include "imaging/rotation/area.h"
#include "imaging/rotation/rows_in_order.h"

namespace imaging {
namespace {

// Source rows go from the decoder to the spreading in bands, with their
// landings, through a ring of bands: enough that neither waits on the other
// for long, a few MB for a large photo: at most this many rows, six bands of
// sixteen, fewer for a short picture, whose ring is held to a twentieth of
// its rows (under a fifth of its own memory, a landing being 12 bytes). A
// file of several scans is read whole before its first row, its every
// coefficient held: its rows come without waiting for the file, and a ring
// of two bands keeps its peak at the whole-picture turn's.
constexpr int kBandRows = 16;
constexpr int kSlots = 6;
constexpr int kSlotsWholeFileRead = 2;

struct Ring {
  int band_rows, slots;
};
Ring RingFor(int height, bool whole_file_read) {
  const int rows = std::clamp(height / 20, 2, kSlots * kBandRows);
  const int band_rows = std::min(kBandRows, rows / 2);
  return {band_rows, whole_file_read ? kSlotsWholeFileRead : rows / band_rows};
}

// The destination's memory is mapped in ahead of the spreading this many rows at a time.
constexpr int kMappedRows = 128;

// The stages and what they hand each other. The decoder fills the ring with
// rows; working out where a band's rows land is taken by whichever thread
// is free first (the decoder while the ring is full, an encoder waiting for
// rows, or the spreading itself); the
// spreading (the caller's thread) empties the ring into the destination in
// order and says which destination rows are finished; and the encoders take
// each band of finished rows, whoever is free, joining the bands into the
// file in order.
class Pipeline {
 public:
  Pipeline(codecs::JpegRowReader& reader, ExactRowsInOrder& spreader, const Bitmap& destination,
           const codecs::JpegBandWriter& writer, codecs::ByteSink& sink)
      : reader_(reader), spreader_(spreader), writer_(writer), sink_(sink), destination_(destination),
        width_(reader.Width()), height_(reader.Height()), ring_shape_(RingFor(height_, reader.WholeFileRead())),
        band_rows_(ring_shape_.band_rows), slots_(ring_shape_.slots), bands_((height_ + band_rows_ - 1) / band_rows_),
        stride_(3 * static_cast<size_t>(width_)) {
    try {
      // Memory the system maps in large pages, as the pictures': a fault
      // a small page costs more than working out the landings on it.
      ring_.resize(slots_ * band_rows_ * stride_);
      landings_.resize(slots_ * band_rows_ * static_cast<size_t>(width_));
      spans_.resize(slots_ * band_rows_);
      placing_.resize(static_cast<size_t>(bands_), Placing::kWaiting);
    } catch (const std::bad_alloc&) {
      base::ThrowOutOfMemory();
    }
  }

  // All of it on the caller's thread, band by band.
  void RunHere() {
    for (int band = 0; band < bands_; ++band) {
      Read(band);
      Place(band);
      Spread(band);
      while (next_encode_ < writer_.Bands() && writer_.EndRow(next_encode_) <= finished_) {
        writer_.Join(next_encode_, writer_.Encode(next_encode_), sink_);
        ++next_encode_;
      }
    }
    reader_.Finish();
    for (; next_encode_ < writer_.Bands(); ++next_encode_) writer_.Join(next_encode_, writer_.Encode(next_encode_), sink_);
  }

  // The decoder on a thread of its own, `encoders` encoding on theirs, the
  // spreading here, which then joins the encoders for the rows left.
  void RunOnThreads(int encoders) {
    std::vector<std::thread> threads;
    try {
      threads.emplace_back([this] { Guarded([this] { Decode(); }); });
      for (int i = 0; i < encoders; ++i)
        threads.emplace_back([this, i] {
          // The first has nothing to encode for a while: it maps the
          // destination's memory in ahead of the spreading, which would
          // otherwise stop at each new page.
          if (i == 0) MapDestination();
          Guarded([this] { EncodeAll(); });
        });
    } catch (const std::system_error&) {
      Fail(std::make_exception_ptr(std::bad_alloc()));
    }
    Guarded([this] { SpreadAll(); });
    Guarded([this] { EncodeAll(); });
    for (std::thread& t : threads) t.join();
    if (error_) std::rethrow_exception(error_);
  }

 private:
  enum class Placing : std::uint8_t { kWaiting, kTaken, kDone };

  std::uint8_t* Slot(int band) { return ring_.data() + static_cast<size_t>(band % slots_) * band_rows_ * stride_; }
  Landing* Landings(int band) {
    return landings_.data() + static_cast<size_t>(band % slots_) * band_rows_ * static_cast<size_t>(width_);
  }
  ExactRowsInOrder::Span* Spans(int band) { return spans_.data() + static_cast<size_t>(band % slots_) * band_rows_; }
  int Rows(int band) const { return std::min(band_rows_, height_ - band * band_rows_); }
  void Read(int band) { reader_.Read(Slot(band), stride_, Rows(band)); }
  void Place(int band) { spreader_.Place(band * band_rows_, Rows(band), Landings(band), Spans(band)); }
  void Spread(int band) {
    spreader_.Spread(Slot(band), stride_, band * band_rows_, Rows(band), Landings(band), Spans(band));
    finished_ = spreader_.FinishedRows();
  }
  // A piece at a time, once the rows decoded reach it (and spreading them
  // will write it): a file that breaks off early costs no more memory than
  // its rows reach. From the top when the rows come down the destination,
  // from the bottom when they go up it.
  void MapDestination() {
    const Bitmap& d = destination_;
    auto* const start = const_cast<std::uint8_t*>(d.RowData(0));
    const int pieces = (d.Height() + kMappedRows - 1) / kMappedRows;
    const ExactRowsInOrder::Span written = spreader_.Reached(height_);
    const bool downwards = spreader_.Reached(1).first <= written.first;
    for (int i = 0; i < pieces; ++i) {
      const int first = (downwards ? i : pieces - 1 - i) * kMappedRows, end = std::min(d.Height(), first + kMappedRows);
      if (end <= written.first || first >= written.end) continue;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto reached = [&] {
          const ExactRowsInOrder::Span rows = spreader_.Reached(decoded_ * band_rows_);
          return rows.first < end && first < rows.end;
        };
        if (!WaitFor(lock, [&] { return reached() || decoded_ == bands_; })) return;
      }
      base::MapPagesAhead(start + d.Stride() * static_cast<size_t>(first), d.Stride() * static_cast<size_t>(end - first));
    }
  }

  template <typename Stage>
  void Guarded(Stage stage) {
    try {
      stage();
    } catch (...) {
      Fail(std::current_exception());
    }
  }
  void Fail(std::exception_ptr error) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!error_) error_ = error;
    changed_.notify_all();
  }
  // Waits until `ready` or a stage has failed; false for the latter.
  template <typename Ready>
  bool WaitFor(std::unique_lock<std::mutex>& lock, Ready ready) {
    changed_.wait(lock, [&] { return error_ || ready(); });
    return !error_;
  }

  // Works out a decoded band's landings, under `lock`, released meanwhile.
  void PlaceTaken(std::unique_lock<std::mutex>& lock, int band) {
    placing_[static_cast<size_t>(band)] = Placing::kTaken;
    lock.unlock();
    Place(band);
    lock.lock();
    placing_[static_cast<size_t>(band)] = Placing::kDone;
    changed_.notify_all();
  }
  // The first decoded band nobody has taken to place yet, or -1.
  int Unplaced() const {
    for (int band = spread_; band < decoded_; ++band)
      if (placing_[static_cast<size_t>(band)] == Placing::kWaiting) return band;
    return -1;
  }

  // Decodes band after band; while the ring is full, places bands.
  void Decode() {
    for (int band = 0; band < bands_; ++band) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
          if (!WaitFor(lock, [&] { return band - spread_ < slots_ || Unplaced() >= 0; })) return;
          if (band - spread_ < slots_) break;
          PlaceTaken(lock, Unplaced());
        }
      }
      Read(band);
      const std::lock_guard<std::mutex> lock(mutex_);
      decoded_ = band + 1;
      changed_.notify_all();
    }
    reader_.Finish();
  }

  void SpreadAll() {
    for (int band = 0; band < bands_; ++band) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!WaitFor(lock, [&] { return decoded_ > band; })) return;
        if (placing_[static_cast<size_t>(band)] == Placing::kWaiting) PlaceTaken(lock, band);
        if (!WaitFor(lock, [&] { return placing_[static_cast<size_t>(band)] == Placing::kDone; })) return;
      }
      Spread(band);
      const std::lock_guard<std::mutex> lock(mutex_);
      spread_ = band + 1;
      shared_finished_ = finished_;
      changed_.notify_all();
    }
  }

  // Encodes bands of finished rows; while there are none, places bands.
  void EncodeAll() {
    for (;;) {
      int band;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto encodable = [&] {
          return next_encode_ >= writer_.Bands() || writer_.EndRow(next_encode_) <= shared_finished_;
        };
        if (!WaitFor(lock, [&] { return encodable() || Unplaced() >= 0; })) return;
        if (!encodable()) {
          PlaceTaken(lock, Unplaced());
          continue;
        }
        if (next_encode_ >= writer_.Bands()) return;
        band = next_encode_++;
      }
      std::vector<std::uint8_t> file = writer_.Encode(band);
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        encoded_[band] = std::move(file);
      }
      JoinReady();
    }
  }

  // Joins whatever bands are next in order; one joiner at a time.
  void JoinReady() {
    const std::lock_guard<std::mutex> joining(join_mutex_);
    for (;;) {
      std::vector<std::uint8_t> file;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto next = encoded_.find(next_join_);
        if (next == encoded_.end() || error_) return;
        file = std::move(next->second);
        encoded_.erase(next);
      }
      writer_.Join(next_join_, std::move(file), sink_);
      ++next_join_;
    }
  }

  codecs::JpegRowReader& reader_;
  ExactRowsInOrder& spreader_;
  const codecs::JpegBandWriter& writer_;
  codecs::ByteSink& sink_;
  const Bitmap& destination_;
  const int width_, height_;
  const Ring ring_shape_;
  const int band_rows_, slots_, bands_;
  const size_t stride_;
  base::ZeroedBytes ring_;
  std::vector<Landing, base::ZeroedAllocator<Landing>> landings_;
  std::vector<ExactRowsInOrder::Span> spans_;
  int finished_ = 0;  // the spreading's own

  std::mutex mutex_;
  std::condition_variable changed_;
  std::exception_ptr error_;
  int decoded_ = 0, spread_ = 0, shared_finished_ = 0;
  std::vector<Placing> placing_;
  int next_encode_ = 0;
  std::map<int, std::vector<std::uint8_t>> encoded_;

  std::mutex join_mutex_;
  int next_join_ = 0;
};

// Whether `out` would be replaced whole: a device or a pipe would take the
// first bands before a fault further down the source could stop it.
bool ReplacedWhole(const std::string& out) {
  struct stat st {};
  return ::stat(out.c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

}  // namespace

bool TurnJpegFileInBands(const std::string& in, const std::string& out, double degrees, const RotateOptions& options,
                         const codecs::SaveChoices& choices) {
  const PictureFormat* const jpeg = FormatOfName("photo.jpg");
  if (FormatOfName(in) != jpeg || FormatOfName(out) != jpeg) return false;
  if (options.spreading != Spreading::kExact || options.trace || options.process_messages ||
      options.background.transparent || options.background.colour != 0)
    return false;
  if (!(std::fabs(degrees) <= kMostDegrees) || std::fmod(degrees, 90.0) == 0 || !ReplacedWhole(out)) return false;
  // Everything up to the first row, where any fault is the loader's to report.
  std::vector<std::uint8_t> file;
  std::optional<codecs::JpegRowReader> reader;
  Bitmap destination;
  std::optional<ExactRowsInOrder> spreader;
  std::optional<codecs::JpegBandWriter> writer;
  try {
    file = ReadWholeFile(in, jpeg->check_size);
    if (!jpeg->recognise(file.data(), file.size())) return false;
    reader.emplace(file.data(), file.size());
    if (reader->Orientation() != 1 || reader->Grey()) return false;
    const int w = reader->Width(), h = reader->Height();
    const Turn turn = TurnOf(w, h, degrees, w / 2, h / 2, options.canvas);
    reader->Start(kMaxPixelBytes);
    if (reader->WholeFileRead()) std::vector<std::uint8_t>().swap(file);
    destination = Bitmap::Zeroed(turn.frame.width, turn.frame.height);
    destination.facts = reader->Facts();
    codecs::TakeResolutionFromExif(destination.facts);
    spreader.emplace(w, h, turn, destination);
    writer.emplace(destination, codecs::EncodingOf(destination, choices));
  } catch (const std::exception&) {
    return false;
  }
  const std::int64_t pixels = static_cast<std::int64_t>(reader->Width()) * reader->Height();
  const int members = options.threads > 0 ? options.threads : base::CrewForPixels(reader->Height(), pixels);
  WriteFileSafely(out, [&](codecs::ByteSink& sink) {
    Pipeline pipeline(*reader, *spreader, destination, *writer, sink);
    if (members > 1) {
      pipeline.RunOnThreads(members - 1);
    } else {
      pipeline.RunHere();
    }
  });
  return true;
}

}  // namespace imaging
