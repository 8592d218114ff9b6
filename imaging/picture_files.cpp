#include "imaging/picture_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/errors.h"
#include "base/memory.h"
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

// What a picture looks like as pixels, for writing it in a raster format: a
// bitmap itself, anything else its drawing, kept in `drawn`.
const Bitmap& AsPixels(const Picture& picture, const MetafileRenderer& render_metafile, Bitmap& drawn) {
  if (const Bitmap* b = picture.AsBitmap()) return *b;
  if (!FitsPixelCap(picture.Width(), picture.Height(), 24)) throw EOSError(base::SystemErrorMessage(ENOMEM));
  drawn = RenderPicture(picture, render_metafile);
  return drawn;
}

std::vector<std::uint8_t> OwnBytes(const Picture& picture) {
  if (const Bitmap* b = picture.AsBitmap()) return codecs::WriteBmp(*b);
  if (const Icon* i = picture.AsIcon()) return *i->file;
  if (const Metafile* m = picture.AsMetafile()) return *m->file;
  return {};
}

[[noreturn]] void ThrowCreate(const std::string& name) {
  throw EFCreateError(base::FormatMessage(base::kCannotCreateFile, name));
}
[[noreturn]] void ThrowWrite() { throw EWriteError(std::string(base::kStreamWriteError)); }

// The path a write should replace: a symbolic link's final target, so the link
// itself stays.
std::string ResolvedTarget(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
  char* real = ::realpath(name.c_str(), nullptr);
  if (real == nullptr) return name;  // a dangling link: writing creates its target
  std::string out(real);
  std::free(real);
  return out;
}

// Opens a new file beside `target`, with the permissions a new file there gets.
Fd CreateSibling(const std::string& target, std::string& temp_name) {
  const std::string folder = base::FolderOf(target);
  const std::string base_name = target.substr(folder.size());
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_name = folder + "." + base_name + "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
    Fd fd(::open(temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() >= 0 || errno != EEXIST) return fd;
  }
  return Fd(-1);
}

// Writes in place: for folders where no second file can be made.
void WriteInPlace(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  Fd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) ThrowCreate(name);
  if (!base::WriteAll(fd.get(), bytes.data(), bytes.size()) || ::close(fd.release()) != 0) ThrowWrite();
}

// The whole content goes to a new file that is synced and then renamed over the
// old one, so a failing write (a full disk) leaves the old file as it was.
void ReplaceFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const std::string target = ResolvedTarget(name);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) ThrowCreate(name);
  // A device or a pipe cannot be replaced, only written.
  if (exists && !S_ISREG(old.st_mode)) return WriteInPlace(name, bytes);
  std::string temp_name;
  Fd temp = CreateSibling(target, temp_name);
  if (temp.get() < 0) {
    if (errno == EACCES || errno == EPERM || errno == EROFS) return WriteInPlace(name, bytes);
    ThrowCreate(name);
  }
  struct Cleanup {
    const std::string& name;
    bool armed = true;
    ~Cleanup() {
      if (armed) ::unlink(name.c_str());
    }
  } cleanup{temp_name};
  if (exists) {
    // Keep the old file's permissions and, where we may, its owner.
    if (::fchmod(temp.get(), old.st_mode & 07777) != 0) ThrowWrite();
    if (::fchown(temp.get(), old.st_uid, old.st_gid) != 0) {
      // Only the owner's group can be kept by someone else; the mode still holds.
    }
  }
  if (!base::WriteAll(temp.get(), bytes.data(), bytes.size()) || ::fsync(temp.get()) != 0 ||
      ::close(temp.release()) != 0)
    ThrowWrite();
  if (::rename(temp_name.c_str(), target.c_str()) != 0) ThrowCreate(name);
  cleanup.armed = false;
}

}  // namespace

std::string FileExtension(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view tail = file_name.substr(dot + 1);
  if (tail.find_first_of("/\\:") != std::string_view::npos) return {};
  return std::string(tail);
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& file_name) {
  const auto cannot_open = [&] { return EFOpenError(base::FormatMessage(base::kCannotOpenFile, file_name)); };
  Fd fd(::open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  // Only regular files: a folder, a pipe or a device is no picture file.
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw cannot_open();
  std::vector<std::uint8_t> bytes;
  try {
    base::AssignZeros(bytes, static_cast<size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    throw EOSError(base::SystemErrorMessage(ENOMEM));
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw cannot_open();
    if (n == 0) break;  // the file shrank meanwhile
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

Picture LoadPicture(const std::string& file_name) {
  const FileKind kind = KindOfName(file_name);
  if (kind == FileKind::kOther)
    throw EInvalidGraphic(base::FormatMessage(base::kUnknownExtension, FileExtension(file_name)));
  const auto file = std::make_shared<const std::vector<std::uint8_t>>(ReadWholeFile(file_name));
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
  ReplaceFile(file_name, EncodePicture(picture, file_name, render_metafile));
}

}  // namespace imaging
