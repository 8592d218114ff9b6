#include "imaging/file_writing.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

#include "base/errors.h"
#include "base/messages.h"
#include "base/unique_fd.h"

namespace imaging {
namespace {

using Fd = base::UniqueFd;


// Gathers small writes (a BMP row, a PNG chunk's pieces) into large ones.
class FileSink final : public codecs::ByteSink {
 public:
  explicit FileSink(int fd) : fd_(fd) { buffer_.reserve(kSize); }

  void Write(const std::uint8_t* data, size_t size) override {
    if (buffer_.size() + size > kSize) {
      Flush();
      if (size >= kSize) {
        if (!base::WriteAll(fd_, data, size)) base::ThrowWriteFailed();
        return;
      }
    }
    buffer_.insert(buffer_.end(), data, data + size);
  }

  void Flush() {
    if (!base::WriteAll(fd_, buffer_.data(), buffer_.size())) base::ThrowWriteFailed();
    buffer_.clear();
  }

 private:
  static constexpr size_t kSize = size_t{1} << 18;
  int fd_;
  std::vector<std::uint8_t> buffer_;
};

void WriteAndFlush(int fd, const ContentWriter& write) {
  FileSink sink(fd);
  write(sink);
  sink.Flush();
}

// Up to the last "/": unlike base::FolderOf, a backslash is part of a Linux name.
std::string Folder(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The path a write should go to: a symbolic link's final target, existing or
// not, so the link itself stays.
std::string ResolvedTarget(const std::string& name) {
  std::string path = name;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4095) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<size_t>(n) >= link.size()) return path;
    link.resize(static_cast<size_t>(n));
    path = link[0] == '/' ? link : Folder(path) + link;
  }
  return path;  // a loop: the open reports it
}

// A device or a pipe cannot be replaced, only written; a pipe without a reader
// would block for good, so it is refused.
void WriteToDevice(const std::string& name, const std::string& target, const ContentWriter& write) {
  Fd fd(::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode) || S_ISSOCK(st.st_mode) ||
      !base::SetBlocking(fd.get()))
    base::ThrowCannotCreate(name);
  WriteAndFlush(fd.get(), write);
  if (::close(fd.release()) != 0) base::ThrowWriteFailed();
}

// All of a pread or pwrite, or false.
template <typename Data, typename Transfer>
bool Whole(int fd, Data* data, size_t size, off_t offset, Transfer transfer) {
  while (size > 0) {
    const ssize_t n = transfer(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n, size -= static_cast<size_t>(n), offset += n;
  }
  return true;
}

bool ReadAt(int fd, std::uint8_t* data, size_t size, off_t offset) { return Whole(fd, data, size, offset, ::pread); }
bool WriteAt(int fd, const std::uint8_t* data, size_t size, off_t offset) {
  return Whole(fd, data, size, offset, ::pwrite);
}

// Copies `size` bytes of `from` over the start of `to`.
bool CopyOver(int from, int to, off_t size) {
  std::vector<std::uint8_t> buffer(size_t{1} << 18);
  for (off_t at = 0; at < size;) {
    const auto n = static_cast<size_t>(std::min<off_t>(size - at, static_cast<off_t>(buffer.size())));
    if (!ReadAt(from, buffer.data(), n, at) || !WriteAt(to, buffer.data(), n, at)) return false;
    at += static_cast<off_t>(n);
  }
  return true;
}

// Rewrites an existing file with the `size` bytes of `content`, for when no
// second file can take its place. The room is reserved before the first byte
// changes, and the old bytes are kept to be put back if writing still fails.
void WriteInPlace(const std::string& name, const std::string& target, int content, off_t size) {
  bool readable = true;
  Fd fd(::open(target.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0 && errno == EACCES) {
    readable = false;
    fd = Fd(::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  }
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) base::ThrowCannotCreate(name);
  std::vector<std::uint8_t> old;
  if (readable) {
    try {
      old.resize(static_cast<size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
      base::ThrowOutOfMemory();
    }
    if (!ReadAt(fd.get(), old.data(), old.size(), 0)) base::ThrowWriteFailed();
  }
  if (size > st.st_size && ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS)
    base::ThrowWriteFailed();  // no room: nothing has changed yet
  if (CopyOver(content, fd.get(), size) && ::ftruncate(fd.get(), size) == 0 && ::fsync(fd.get()) == 0 &&
      ::close(fd.release()) == 0)
    return;
  if (readable && fd.get() >= 0 && WriteAt(fd.get(), old.data(), old.size(), 0)) {
    if (::ftruncate(fd.get(), st.st_size) == 0) ::fsync(fd.get());
  }
  base::ThrowWriteFailed();
}

// The new content's file beside the target: unnamed until it is complete where
// the filesystem can do that (and /proc can name it for linking), else named.
struct NewFile {
  Fd fd{-1};
  bool unnamed = false;
  std::string temp_name;  // while it has one
};

std::string TempName(const std::string& folder, int attempt) {
  // Short, so that a target with a name of the longest length still has room.
  return folder + ".povorot-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
}

NewFile CreateBeside(const std::string& target) {
  NewFile f;
  const std::string folder = Folder(target);
  if (::access("/proc/self/fd", X_OK) == 0) {
    f.fd = Fd(::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    if (f.fd.get() >= 0) {
      f.unnamed = true;
      return f;
    }
    if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ENOENT || errno == ENOTDIR) return f;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    f.temp_name = TempName(folder, attempt);
    f.fd = Fd(::open(f.temp_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (f.fd.get() >= 0 || errno != EEXIST) break;
  }
  if (f.fd.get() < 0) f.temp_name.clear();
  return f;
}

bool LinkUnnamed(int fd, const std::string& path) {
  // Linking by descriptor needs a privilege; /proc's name for it does not.
  if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Gives the finished new file a name of its own to rename from; false when no
// name can be made.
bool NameUnnamed(NewFile& f, const std::string& folder) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = TempName(folder, attempt);
    if (LinkUnnamed(f.fd.get(), name)) {
      f.temp_name = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

void WriteFileSafely(const std::string& name, const ContentWriter& write) {
  const std::string target = ResolvedTarget(name);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) base::ThrowCannotCreate(name);
  if (exists && !S_ISREG(old.st_mode)) return WriteToDevice(name, target, write);
  // Refused as writing it would be (a read-only file in a writable folder).
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) base::ThrowCannotCreate(name);

  NewFile f = CreateBeside(target);
  if (f.fd.get() < 0) {
    if (!exists || (errno != EACCES && errno != EPERM)) base::ThrowCannotCreate(name);
    // The folder takes no new file: the content goes through memory into place.
    Fd content(::memfd_create("povorot-save", MFD_CLOEXEC));
    if (content.get() < 0) base::ThrowCannotCreate(name);
    WriteAndFlush(content.get(), write);
    return WriteInPlace(name, target, content.get(), ::lseek(content.get(), 0, SEEK_END));
  }
  struct RemoveName {
    const std::string& name;
    ~RemoveName() {
      if (!name.empty()) ::unlink(name.c_str());
    }
  } remove_name{f.temp_name};

  if (exists) {
    // Keep the old file's permissions and, where we may, its owner.
    if (::fchmod(f.fd.get(), old.st_mode & 07777) != 0) base::ThrowWriteFailed();
    if (::fchown(f.fd.get(), old.st_uid, old.st_gid) != 0) {
      // Only the owner's group can be kept by someone else; the mode still holds.
    }
  }
  WriteAndFlush(f.fd.get(), write);
  if (::fsync(f.fd.get()) != 0) base::ThrowWriteFailed();
  if (f.unnamed) {
    if (!exists && LinkUnnamed(f.fd.get(), target)) return;
    if (!NameUnnamed(f, Folder(target))) base::ThrowCannotCreate(name);
  }
  if (::rename(f.temp_name.c_str(), target.c_str()) == 0) {
    f.temp_name.clear();
    return;
  }
  // Another user's file in a sticky folder may be written but not replaced.
  if (!exists || (errno != EPERM && errno != EACCES)) base::ThrowCannotCreate(name);
  WriteInPlace(name, target, f.fd.get(), ::lseek(f.fd.get(), 0, SEEK_END));
}

}  // namespace imaging
