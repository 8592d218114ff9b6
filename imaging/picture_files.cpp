#include "imaging/picture_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <tuple>

#include "base/errors.h"
#include "base/memory.h"
#include "base/messages.h"
#include "base/error_text.h"
#include "base/unique_fd.h"
#include "imaging/codecs/byte_sink.h"
#include "imaging/file_writing.h"

namespace imaging {
namespace {

using Fd = base::UniqueFd;

// The format a name is saved under; refused, naming the others, when none.
const PictureFormat& SavedFormat(std::string_view file_name) {
  if (const PictureFormat* format = FormatOfName(file_name)) return *format;
  std::string text = base::FormatMessage(base::kCannotSaveAs, FileExtension(file_name));
  throw EInvalidOperation(base::FormatMessage(text, ExtensionList()));
}

// The empty bitmap is a file of no bytes, which only a format that reads
// such a file back as the empty bitmap may write.
void CheckHoldsPicture(const Picture& picture, const PictureFormat& format) {
  const Bitmap* b = picture.AsBitmap();
  if (b != nullptr && (b->Width() == 0 || b->Height() == 0) && !format.Has(kHoldsEmpty))
    throw EInvalidOperation(std::string(base::kEmptyPictureOnlyBmp));
}

// The picture as `format` is given it: one with alpha, where the format
// holds none, laid over the background (kept in `flat`).
const Picture& AsSaved(const Picture& picture, const PictureFormat& format, TColor background, Picture& flat) {
  CheckHoldsPicture(picture, format);
  const Bitmap* b = picture.AsBitmap();
  if (b == nullptr || !b->HasAlpha() || format.Has(kHoldsAlpha)) return picture;
  flat = Picture(FlattenedOnto(*b, background));
  return flat;
}

}  // namespace

namespace {

// The file's bytes: its head, then the rest once `check` has passed the head,
// unless only the head is wanted.
std::vector<std::uint8_t> ReadFile(const std::string& file_name, const HeadCheck& check, bool whole) {
  const auto cannot_open = [&] { return EFOpenError(base::FormatMessage(base::kCannotOpenFile, file_name)); };
  Fd fd(::open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  // Only regular files: a folder, a pipe or a device is no picture file.
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw cannot_open();
  std::vector<std::uint8_t> bytes;
  // Up to `size` bytes in all; fewer when the file shrank meanwhile.
  const auto read_up_to = [&](size_t size) {
    size_t done = bytes.size();
    try {
      bytes.resize(size);  // keeps what was read before
    } catch (const std::bad_alloc&) {
      base::ThrowOutOfMemory();
    }
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw cannot_open();
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    bytes.resize(done);
  };
  // The headers first: a file can lie about its size (a sparse file of
  // gigabytes), and only they tell how much of it can be a picture.
  constexpr size_t kHeadBytes = (size_t{1} << 20) + 64;
  const auto file_size = static_cast<std::uint64_t>(st.st_size);
  read_up_to(static_cast<size_t>(std::min<std::uint64_t>(file_size, kHeadBytes)));
  if (file_size <= bytes.size() || !whole) return bytes;
  if (check) check(bytes.data(), bytes.size(), file_size);
  if (file_size > SIZE_MAX / 2) base::ThrowOutOfMemory();
  // Room for the whole file mapped in large pages: a page fault a small page
  // costs a large file more than reading it.
  try {
    std::vector<std::uint8_t> room;
    room.reserve(static_cast<size_t>(file_size));
    base::MapPagesForWriting(room.data(), static_cast<size_t>(file_size));
    room.assign(bytes.begin(), bytes.end());
    bytes.swap(room);
  } catch (const std::bad_alloc&) {
    base::ThrowOutOfMemory();
  }
  read_up_to(static_cast<size_t>(file_size));
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> ReadWholeFile(const std::string& file_name, const HeadCheck& check) {
  return ReadFile(file_name, check, true);
}

bool IsMetafileName(std::string_view file_name) {
  const PictureFormat* format = FormatOfName(file_name);
  return format != nullptr && format->Has(kDrawn);
}

namespace {

// The file's bytes and the format that reads them: the one its extension
// names, or the one its content is where that is another's.
// With `whole` false, only the file's head (ReadFile).
std::pair<FileBytes, const PictureFormat*> ReadPictureFile(const std::string& file_name, bool whole = true) {
  const PictureFormat* named = FormatOfName(file_name);
  if (named == nullptr) throw EInvalidGraphic(base::FormatMessage(base::kUnknownExtension, FileExtension(file_name)));
  const auto file = std::make_shared<const std::vector<std::uint8_t>>(ReadFile(
      file_name,
      [named](const std::uint8_t* head, size_t head_size, std::uint64_t file_size) {
        FormatOfContent(head, head_size, *named).check_size(head, head_size, file_size);
      },
      whole));
  return {file, &FormatOfContent(file->data(), file->size(), *named)};
}

}  // namespace

Picture LoadPicture(const std::string& file_name) {
  const auto [file, format] = ReadPictureFile(file_name);
  return format->read(file);
}

std::optional<FileProbe> ProbePictureFile(const std::string& file_name) {
  // Most formats' headers lie at the start: a large file is read no further
  // unless they run past its head.
  auto [file, format] = ReadPictureFile(file_name, false);
  if (format->probe == nullptr) return std::nullopt;
  std::optional<FileProbe> out;
  if (format->Has(kProbesFromHead)) {
    try {
      out = FileProbe{format, format->probe(file)};
    } catch (const EReadError&) {
    }
  }
  if (!out) {
    std::tie(file, format) = ReadPictureFile(file_name);
    out = FileProbe{format, format->probe(file)};
  }
  codecs::TakeResolutionFromExif(out->probe.facts);
  return out;
}

PicturePreview LoadPreview(const std::string& file_name, int longest_side) {
  const auto [file, format] = ReadPictureFile(file_name);
  if (format->read_preview != nullptr) return format->read_preview(file, longest_side);
  Picture picture = format->read(file);
  const int w = picture.Width(), h = picture.Height();
  return {std::move(picture), w, h};
}

std::vector<std::uint8_t> EncodePicture(const Picture& picture, std::string_view file_name,
                                        const MetafileRenderer& render_metafile, const SaveChoices& choices) {
  if (picture.Empty()) return {};
  const PictureFormat& format = SavedFormat(file_name);
  Picture flat;
  const Picture& saved = AsSaved(picture, format, choices.background, flat);
  codecs::VectorSink sink;
  format.write(saved, render_metafile, choices, sink);
  return sink.Take();
}

void SavePicture(const Picture& picture, const std::string& file_name,
                 const MetafileRenderer& render_metafile, const SaveChoices& choices) {
  if (picture.Empty()) return;
  const PictureFormat& format = SavedFormat(file_name);
  if (!format.Has(kStreams)) {
    // Icons and metafiles: small by their formats' limits, and checked whole
    // before any file is touched.
    const std::vector<std::uint8_t> bytes = EncodePicture(picture, file_name, render_metafile, choices);
    return WriteFileSafely(file_name, [&](codecs::ByteSink& sink) { sink.Write(bytes.data(), bytes.size()); });
  }
  Picture flat;
  const Picture& saved = AsSaved(picture, format, choices.background, flat);
  // Large pictures go to the file as they are encoded.
  WriteFileSafely(file_name, [&](codecs::ByteSink& sink) { format.write(saved, render_metafile, choices, sink); });
}

}  // namespace imaging
