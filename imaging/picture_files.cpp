#include "imaging/picture_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "base/errors.h"
#include "base/messages.h"
#include "base/error_text.h"
#include "base/unique_fd.h"
#include "imaging/codecs/bmp_reader.h"
#include "imaging/codecs/bmp_writer.h"
#include "imaging/codecs/ico_reader.h"
#include "imaging/codecs/ico_writer.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/metafile_reader.h"
#include "imaging/codecs/metafile_writer.h"
#include "imaging/codecs/png_codec.h"
#include "imaging/file_writing.h"
#include "imaging/render.h"

namespace imaging {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

using Fd = base::UniqueFd;

enum class FileKind { kOther, kBmp, kIco, kEmf, kWmf, kPng, kJpeg };

FileKind KindOfName(std::string_view file_name) {
  const std::string e = Lower(FileExtension(file_name));
  if (e == "bmp") return FileKind::kBmp;
  if (e == "ico") return FileKind::kIco;
  if (e == "emf") return FileKind::kEmf;
  if (e == "wmf") return FileKind::kWmf;
  if (e == "png") return FileKind::kPng;
  if (e == "jpg" || e == "jpeg") return FileKind::kJpeg;
  return FileKind::kOther;
}

// What a file of this kind can be, judged from its first bytes and its size.
HeadCheck HeadCheckOf(FileKind kind) {
  switch (kind) {
    case FileKind::kBmp: return codecs::CheckBmpFileSize;
    case FileKind::kIco: return codecs::CheckIcoFileSize;
    case FileKind::kEmf:
    case FileKind::kWmf: return codecs::CheckMetafileFileSize;
    case FileKind::kPng: return codecs::CheckPngFileSize;
    case FileKind::kJpeg: return codecs::CheckJpegFileSize;
    case FileKind::kOther: break;
  }
  return {};
}

// What a picture looks like as pixels, for writing it in a raster format: a
// bitmap itself, anything else its drawing, kept in `drawn`.
const Bitmap& AsPixels(const Picture& picture, const MetafileRenderer& render_metafile, Bitmap& drawn) {
  if (const Bitmap* b = picture.AsBitmap()) return *b;
  if (!FitsPixelCap(picture.Width(), picture.Height(), 24)) base::ThrowOutOfMemory();
  drawn = RenderPicture(picture, render_metafile);
  return drawn;
}

std::vector<std::uint8_t> OwnBytes(const Picture& picture) {
  if (const Bitmap* b = picture.AsBitmap()) return codecs::WriteBmp(*b);
  if (const Icon* i = picture.AsIcon()) return *i->file;
  if (const Metafile* m = picture.AsMetafile()) return *m->file;
  return {};
}

}  // namespace

std::string FileExtension(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view tail = file_name.substr(dot + 1);
  if (tail.find_first_of("/\\:") != std::string_view::npos) return {};
  return std::string(tail);
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& file_name, const HeadCheck& check) {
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
  if (file_size <= bytes.size()) return bytes;
  if (check) check(bytes.data(), bytes.size(), file_size);
  if (file_size > SIZE_MAX / 2) base::ThrowOutOfMemory();
  read_up_to(static_cast<size_t>(file_size));
  return bytes;
}

bool IsMetafileName(std::string_view file_name) {
  const FileKind kind = KindOfName(file_name);
  return kind == FileKind::kEmf || kind == FileKind::kWmf;
}

Picture LoadPicture(const std::string& file_name) {
  const FileKind kind = KindOfName(file_name);
  if (kind == FileKind::kOther)
    throw EInvalidGraphic(base::FormatMessage(base::kUnknownExtension, FileExtension(file_name)));
  const auto file = std::make_shared<const std::vector<std::uint8_t>>(ReadWholeFile(file_name, HeadCheckOf(kind)));
  switch (kind) {
    case FileKind::kBmp: return Picture(codecs::ReadBmp(file));
    case FileKind::kIco: return Picture(codecs::ReadIco(file));
    case FileKind::kPng: return Picture(codecs::ReadPng(file->data(), file->size()));
    case FileKind::kJpeg: return Picture(codecs::ReadJpeg(file->data(), file->size()));
    default: return Picture(codecs::ReadMetafile(file));
  }
}

std::vector<std::uint8_t> EncodePicture(const Picture& picture, std::string_view file_name,
                                        const MetafileRenderer& render_metafile) {
  if (picture.Empty()) return {};
  const Metafile* metafile = picture.AsMetafile();
  Bitmap drawn;
  switch (KindOfName(file_name)) {
    case FileKind::kBmp:
      return codecs::WriteBmp(AsPixels(picture, render_metafile, drawn));
    case FileKind::kPng:
      return codecs::WritePng(AsPixels(picture, render_metafile, drawn));
    case FileKind::kJpeg:
      return codecs::WriteJpeg(AsPixels(picture, render_metafile, drawn));
    case FileKind::kIco:
      if (const Icon* icon = picture.AsIcon()) return *icon->file;
      if (picture.Width() > codecs::kMaxIconSide || picture.Height() > codecs::kMaxIconSide)
        throw EInvalidOperation(std::string(base::kIconTooLarge));
      return codecs::WriteIco(AsPixels(picture, render_metafile, drawn));
    case FileKind::kWmf:
      if (metafile != nullptr && !metafile->enhanced) return *metafile->file;
      // Refused before drawing: a forged size must not cost a huge canvas.
      if (picture.Width() > codecs::kMaxWmfSide || picture.Height() > codecs::kMaxWmfSide)
        throw EInvalidOperation(std::string(base::kWmfTooLarge));
      if (const Bitmap* b = picture.AsBitmap(); b != nullptr && b->Width() == 0) return {};
      return codecs::WritePlaceableWmf(AsPixels(picture, render_metafile, drawn));
    case FileKind::kEmf:
      if (metafile != nullptr) return *metafile->file;
      if (const Bitmap* b = picture.AsBitmap(); b != nullptr && b->Width() == 0) return {};
      throw EInvalidOperation(std::string(base::kNotAMetafile));
    case FileKind::kOther:
      break;
  }
  return OwnBytes(picture);
}

void SavePicture(const Picture& picture, const std::string& file_name,
                 const MetafileRenderer& render_metafile) {
  if (picture.Empty()) return;
  const FileKind kind = KindOfName(file_name);
  const bool raster = kind == FileKind::kBmp || kind == FileKind::kPng || kind == FileKind::kJpeg;
  if (!raster && !(kind == FileKind::kOther && picture.AsBitmap() != nullptr)) {
    // Small by their formats' limits, and checked whole before any file is touched.
    const std::vector<std::uint8_t> bytes = EncodePicture(picture, file_name, render_metafile);
    return WriteFileSafely(file_name, [&](codecs::ByteSink& sink) { sink.Write(bytes.data(), bytes.size()); });
  }
  // Large pictures go to the file as they are encoded, never whole in memory.
  Bitmap drawn;
  const Bitmap& pixels = AsPixels(picture, render_metafile, drawn);
  WriteFileSafely(file_name, [&](codecs::ByteSink& sink) {
    switch (kind) {
      case FileKind::kPng: return codecs::WritePng(pixels, sink);
      case FileKind::kJpeg: return codecs::WriteJpeg(pixels, sink);
      default: return codecs::WriteBmp(pixels, sink);
    }
  });
}

}  // namespace imaging
