#include "log/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <utility>

#include "base/errors.h"
#include "base/messages.h"
#include "base/unique_fd.h"

std::string ProgramDir;

namespace applog {
namespace {

// What our last append left on disk. When the file still looks like that, it is
// already in normal form and the append can go straight to its end.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
};

bool SameFile(const FileIdentity& a, const struct stat& st) {
  return a.device == st.st_dev && a.inode == st.st_ino && a.size == st.st_size &&
         a.modified.tv_sec == st.st_mtim.tv_sec && a.modified.tv_nsec == st.st_mtim.tv_nsec;
}

FileIdentity IdentityOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// One cache entry per log file name; it only ever saves work, never changes bytes.
std::map<std::string, FileIdentity>& KnownFiles() {
  static std::map<std::string, FileIdentity> known;
  return known;
}

using base::UniqueFd;

bool WriteAll(int fd, std::string_view bytes) { return base::WriteAll(fd, bytes.data(), bytes.size()); }

std::string ReadAll(const std::string& name) {
  UniqueFd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw EFOpenError(base::FormatMessage(base::kCannotOpenFile, name));
  std::string content;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EFOpenError(base::FormatMessage(base::kCannotOpenFile, name));
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  return content;
}

[[noreturn]] void ThrowCreate(const std::string& name) {
  throw EFCreateError(base::FormatMessage(base::kCannotCreateFile, name));
}

[[noreturn]] void ThrowWrite() { throw EWriteError(std::string(base::kStreamWriteError)); }

// Appends at the end; a short write is undone so the earlier lines stay as they were.
struct stat AppendAtEnd(const std::string& name, std::string_view block) {
  UniqueFd fd(::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) ThrowCreate(name);
  if (!WriteAll(fd.get(), block)) {
    (void)::ftruncate(fd.get(), st.st_size);
    ThrowWrite();
  }
  ::fstat(fd.get(), &st);
  if (::close(fd.release()) != 0) ThrowWrite();
  return st;
}

// Writes the whole content to a new file beside the old one and renames it into
// place, so a failing write never costs the earlier lines.
struct stat Rewrite(const std::string& name, std::string_view content) {
  UniqueFd target(::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  struct stat st {};
  if (target.get() < 0 || ::fstat(target.get(), &st) != 0) ThrowCreate(name);

  struct stat link_st {};
  const bool is_link = ::lstat(name.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode);
  std::string temp_name = name + ".XXXXXX";
  UniqueFd temp(is_link ? -1 : ::mkostemp(temp_name.data(), O_CLOEXEC));
  if (temp.get() < 0) {
    // No room for a second file here (a read-only folder): rewrite in place.
    if (::ftruncate(target.get(), 0) != 0 || !WriteAll(target.get(), content)) ThrowWrite();
    ::fstat(target.get(), &st);
    if (::close(target.release()) != 0) ThrowWrite();
    return st;
  }
  ::fchmod(temp.get(), st.st_mode & 07777);
  if (!WriteAll(temp.get(), content) || ::close(temp.release()) != 0) {
    ::unlink(temp_name.c_str());
    ThrowWrite();
  }
  if (::rename(temp_name.c_str(), name.c_str()) != 0) {
    ::unlink(temp_name.c_str());
    ThrowCreate(name);
  }
  if (::stat(name.c_str(), &st) != 0) ThrowCreate(name);
  return st;
}

bool IsPlain(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

}  // namespace

std::string LogFileName() { return ProgramDir + "log.dat"; }

std::string NormaliseLineEnds(std::string_view content) {
  std::string out;
  out.reserve(content.size() + 2);
  for (size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < content.size() && content[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  if (!content.empty() && content.back() != '\r' && content.back() != '\n') out += "\r\n";
  return out;
}

void AppendLogBlock(const std::string& file_name, std::string_view block, bool block_is_plain) {
  auto& known = KnownFiles();
  struct stat st {};
  const bool is_file = ::stat(file_name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  const auto it = known.find(file_name);
  const bool ours = is_file && it != known.end() && SameFile(it->second, st);
  if (it != known.end()) known.erase(it);

  struct stat after {};
  if (ours) {
    after = AppendAtEnd(file_name, block);
  } else {
    const std::string old = is_file ? ReadAll(file_name) : std::string();
    std::string normal = NormaliseLineEnds(old);
    if (normal == old) {
      after = AppendAtEnd(file_name, block);
    } else {
      normal += block;
      after = Rewrite(file_name, normal);
    }
  }
  if (block_is_plain) known[file_name] = IdentityOf(after);
}

void AppendLogLine(std::string_view text) {
  std::string block(text);
  block += "\r\n";
  AppendLogBlock(LogFileName(), block, IsPlain(text));
}

void LogBatch::AddLine(std::string_view line) {
  // Separate appends would have turned an earlier line's inner CR or LF into a
  // line end by now.
  if (!plain_) pending_ = NormaliseLineEnds(pending_);
  pending_ += line;
  pending_ += "\r\n";
  plain_ = IsPlain(line);
}

void LogBatch::Flush() {
  if (pending_.empty()) return;
  const bool plain = std::exchange(plain_, true);
  // Emptied on every way out, keeping its capacity for the next lines.
  struct Clear {
    std::string& text;
    ~Clear() { text.clear(); }
  } clear{pending_};
  AppendLogBlock(file_name_, pending_, plain);
}

}  // namespace applog
