#include "log/log_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/messages.h"
#include "base/unique_fd.h"

std::string ProgramDir;

namespace applog {
namespace {

using base::UniqueFd;


bool IsPlain(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

// Opens for appending; read access too where we have it, to look at the last byte.
UniqueFd OpenForAppend(const std::string& name, bool& readable) {
  // Never blocks at the open: a pipe is refused afterwards, not waited on.
  constexpr int kFlags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  UniqueFd fd(::open(name.c_str(), O_RDWR | kFlags, 0666));
  readable = fd.get() >= 0;
  if (!readable && (errno == EACCES || errno == EPERM)) return UniqueFd(::open(name.c_str(), O_WRONLY | kFlags, 0666));
  return fd;
}

// The user's home: $HOME, or the password database's entry when it is unset.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry {};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

// Whether a regular file's last byte ends a line; files we cannot read are
// taken to end with a line break, as our own appends leave them.
bool EndsWithLineBreak(int fd, const struct stat& st, bool readable) {
  if (!S_ISREG(st.st_mode) || st.st_size == 0 || !readable) return true;
  char last = 0;
  ssize_t n;
  do {
    n = ::pread(fd, &last, 1, st.st_size - 1);
  } while (n < 0 && errno == EINTR);
  return n != 1 || last == '\n' || last == '\r';
}

// Both parts, however the kernel splits the write.
bool WriteBoth(int fd, std::string_view first, std::string_view second) {
  iovec parts[2] = {{const_cast<char*>(first.data()), first.size()}, {const_cast<char*>(second.data()), second.size()}};
  int count = 2;
  iovec* part = parts;
  while (count > 0) {
    if (part->iov_len == 0) {
      ++part;
      --count;
      continue;
    }
    const ssize_t n = ::writev(fd, part, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    auto done = static_cast<size_t>(n);
    while (count > 0 && done >= part->iov_len) {
      done -= part->iov_len;
      ++part;
      --count;
    }
    if (count > 0) {
      part->iov_base = static_cast<char*>(part->iov_base) + done;
      part->iov_len -= done;
    }
  }
  return true;
}

// An installed program's folder is the system's, writable or not (root may
// write anywhere); only a copy elsewhere keeps its log beside it.
bool IsInstalledProgramFolder(const std::string& folder) {
  for (const char* system : {POVOROT_INSTALL_BINDIR "/", "/usr/bin/", "/usr/local/bin/", "/bin/"})
    if (folder == system) return true;
  return false;
}

}  // namespace

std::string LogFileName() {
  const std::string beside = ProgramDir + "log.dat";
  const std::string folder = ProgramDir.empty() ? "." : ProgramDir;
  if (!IsInstalledProgramFolder(ProgramDir) &&
      (::access(folder.c_str(), W_OK) == 0 || ::access(beside.c_str(), W_OK) == 0))
    return beside;
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string base;
  if (state != nullptr && state[0] == '/') {
    base = state;
  } else if (const std::string home = HomeFolder(); !home.empty()) {
    base = home + "/.local/state";
  } else {
    // Never the program's own folder: a user without a home has no log.
    base::ThrowCannotCreate("~/.local/state/povorot/log.dat");
  }
  // Made one level at a time; an existing folder is fine, any other failure
  // shows when the log is opened.
  const std::string path = base + "/povorot";
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    ::mkdir(path.substr(0, end).c_str(), 0700);
    if (end == std::string::npos) break;
  }
  return path + "/log.dat";
}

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

LogAppender::LogAppender(std::string file_name) : file_name_(std::move(file_name)) {}

LogAppender::~LogAppender() = default;

void LogAppender::Open() {
  fd_ = OpenForAppend(file_name_, readable_);
  // A log is a file, or a device that takes everything (/dev/null); a pipe or a
  // socket would stall every writer once nobody reads it.
  struct stat st {};
  if (fd_.get() < 0 || ::fstat(fd_.get(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode)) ||
      !base::SetBlocking(fd_.get())) {
    fd_ = UniqueFd(-1);
    base::ThrowCannotCreate(file_name_);
  }
  device_ = st.st_dev;
  inode_ = st.st_ino;
}

void LogAppender::Append(std::string_view block) {
  // Kept open between appends, and opened again when the name no longer leads to
  // that file (removed or replaced by another program).
  struct stat named {};
  if (fd_.get() < 0 || ::stat(file_name_.c_str(), &named) != 0 || named.st_dev != device_ || named.st_ino != inode_)
    Open();
  const int fd = fd_.get();
  // Writers that take the lock append whole batches, never parts of each other's
  // lines. Where locks are not supported the append goes ahead unlocked.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct Unlock {
    int fd;
    ~Unlock() { ::flock(fd, LOCK_UN); }
  } unlock{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) base::ThrowCannotCreate(file_name_);
  // A writer that takes no lock may be half-way through a line (its write grows
  // the file a page at a time): look again while the size still moves.
  bool ends_line = EndsWithLineBreak(fd, st, readable_);
  for (int look = 0; !ends_line && look < 3; ++look) {
    struct stat again {};
    if (::fstat(fd, &again) != 0 || again.st_size == st.st_size) break;
    st = again;
    ends_line = EndsWithLineBreak(fd, st, readable_);
  }
  const std::string_view line_break = ends_line ? "" : "\r\n";
  if (!WriteBoth(fd, line_break, block)) {
    // Take back what part of the batch got in; every earlier byte stays.
    if (S_ISREG(st.st_mode) && ::ftruncate(fd, st.st_size) != 0) {
      // The write error is what the user needs to hear about.
    }
    base::ThrowWriteFailed(file_name_);
  }
}

void AppendLogBlock(const std::string& file_name, std::string_view block, bool block_is_plain) {
  std::string normal;
  if (!block_is_plain) {
    normal = NormaliseLineEnds(block);
    block = normal;
  }
  LogAppender appender(file_name);
  appender.Append(block);
  appender.Close();
}

void LogAppender::Close() {
  if (fd_.get() >= 0 && ::close(fd_.release()) != 0) base::ThrowWriteFailed(file_name_);
}

std::uint64_t LogLimit() {
  constexpr std::uint64_t kDefault = std::uint64_t{1} << 30;
  const char* text = std::getenv("POVOROT_LOG_LIMIT");
  if (text == nullptr || *text < '0' || *text > '9') return kDefault;
  char* end = nullptr;
  errno = 0;
  std::uint64_t value = std::strtoull(text, &end, 10);
  if (errno != 0) return kDefault;
  const std::string_view unit(end);
  const int shift = unit == "" ? 0 : unit == "K" || unit == "k" ? 10 : unit == "M" ? 20 : unit == "G" ? 30 : -1;
  if (shift < 0 || value > (UINT64_MAX >> shift)) return kDefault;
  return value << shift;
}

void MakeRoomInLog(const std::string& file_name, std::uint64_t coming, std::uint64_t limit) {
  UniqueFd fd(::open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return;
  while (::flock(fd.get(), LOCK_EX) != 0 && errno == EINTR) {
  }
  // The lock is on the file the name led to: it must still be the log.
  struct stat st {}, named {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return;
  if (::stat(file_name.c_str(), &named) != 0 || named.st_ino != st.st_ino || named.st_dev != st.st_dev) return;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (coming <= limit && size <= limit - coming) return;
  if (::rename(file_name.c_str(), (file_name + ".1").c_str()) != 0) base::ThrowCannotCreate(file_name + ".1");
}

void AppendLogLine(std::string_view text) {
  std::string block(text);
  block += "\r\n";
  AppendLogBlock(LogFileName(), block, IsPlain(text));
}

void LogBatch::AddLine(std::string_view line) {
  pending_ += line;
  pending_ += "\r\n";
  plain_ = plain_ && IsPlain(line);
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
