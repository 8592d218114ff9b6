#include "imaging/picture_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/errors.h"
#include "base/messages.h"
#include "base/unique_fd.h"
#include "imaging/codecs/bmp_reader.h"
#include "imaging/codecs/bmp_writer.h"
#include "imaging/codecs/ico_reader.h"
#include "imaging/codecs/metafile_reader.h"
#include "imaging/codecs/metafile_writer.h"

namespace imaging {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

using Fd = base::UniqueFd;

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
    bytes.resize(static_cast<size_t>(st.st_size));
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
  const std::string extension = FileExtension(file_name);
  const std::string kind = Lower(extension);
  if (kind != "bmp" && kind != "ico" && kind != "emf" && kind != "wmf")
    throw EInvalidGraphic(base::FormatMessage(base::kUnknownExtension, extension));
  const auto file = std::make_shared<const std::vector<std::uint8_t>>(ReadWholeFile(file_name));
  if (kind == "bmp") return Picture(codecs::ReadBmp(file));
  if (kind == "ico") return Picture(codecs::ReadIco(file));
  return Picture(codecs::ReadMetafile(file));
}

std::vector<std::uint8_t> EncodePicture(const Picture& picture, std::string_view file_name,
                                        const MetafileRenderer& render_metafile) {
  if (const Bitmap* b = picture.AsBitmap()) return codecs::WriteBmp(*b);
  if (const Icon* i = picture.AsIcon()) return *i->file;
  if (const Metafile* m = picture.AsMetafile()) {
    if (m->enhanced && Lower(FileExtension(file_name)) == "wmf") {
      const Bitmap drawn = render_metafile ? render_metafile(*m) : Bitmap(m->width, m->height);
      return codecs::WritePlaceableWmf(drawn, *m);
    }
    return *m->file;
  }
  return {};
}

void SavePicture(const Picture& picture, const std::string& file_name,
                 const MetafileRenderer& render_metafile) {
  if (picture.Empty()) return;
  const std::vector<std::uint8_t> bytes = EncodePicture(picture, file_name, render_metafile);
  Fd fd(::open(file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) throw EFCreateError(base::FormatMessage(base::kCannotCreateFile, file_name));
  if (!base::WriteAll(fd.get(), bytes.data(), bytes.size()) || ::close(fd.release()) != 0) throw EWriteError(std::string(base::kStreamWriteError));
}

}  // namespace imaging
