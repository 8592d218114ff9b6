// The diagnostic log "log.dat": appends only. What is in the file stays as it
// is; several programs may append to it at once.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include <string>
#include <string_view>

#include "base/unique_fd.h"

// The executable's folder ending with "/", set once at start-up; empty before.
extern std::string ProgramDir;

namespace applog {

// Where the log goes: "log.dat" beside the executable (ProgramDir) when that
// folder is writable and not where programs are installed (the install's bin
// folder, /usr/bin, /usr/local/bin, /bin), as a portable copy keeps it;
// otherwise $XDG_STATE_HOME/povorot/log.dat ($HOME/.local/state when the variable
// is unset or not absolute, the home folder from the password database when HOME
// is unset too), whose folders are made here as needed. Throws EFCreateError when
// there is no home folder at all.
std::string LogFileName();

// The most the log may grow to before a rotation's trace starts a new one:
// POVOROT_LOG_LIMIT in bytes (a K, M or G after the number multiplies by
// 1024s), else 1 GiB.
std::uint64_t LogLimit();

// Makes room for `coming` bytes in the log `file_name`: when they would take
// it past `limit`, the log becomes `file_name`.1 (replacing an older one) and
// the next append begins a new log. Done under the lock appends take, so no
// line is split or rewritten; nothing happens to a missing or empty log, or
// to one that is no regular file. Throws EFCreateError when the log cannot
// be moved.
void MakeRoomInLog(const std::string& file_name, std::uint64_t coming, std::uint64_t limit);

// Appends `text` and CR LF to the log at LogFileName(), with every CR or LF
// inside `text` written as CR LF. When the file does not end with a line break
// (another program's unfinished line), CR LF goes first, so the new line stands
// on its own; nothing else in the file changes. The log must be a regular file
// or a character device. Throws EFCreateError with the full name or EWriteError
// whose File() is the full name; a failed append takes back its own bytes and
// leaves every earlier byte as it was.
void AppendLogLine(std::string_view text);

// The same for any file: appends `block`, whole lines each ended by CR LF, in
// one write under an exclusive advisory lock (flock), so writers that lock never
// split each other's lines. `block_is_plain` says the lines hold no other CR or
// LF; otherwise their line ends are made CR LF first.
void AppendLogBlock(const std::string& file_name, std::string_view block, bool block_is_plain);

// The bytes of `content` with every line end as CR LF and a final line end added
// when the last line has none.
std::string NormaliseLineEnds(std::string_view content);

// Appends blocks of whole CR LF lines to one file by AppendLogBlock's rule,
// keeping the file open between them (a long trace appends thousands of times).
class LogAppender {
 public:
  explicit LogAppender(std::string file_name);
  ~LogAppender();
  LogAppender(const LogAppender&) = delete;
  LogAppender& operator=(const LogAppender&) = delete;

  // `block` holds whole lines, each ended by CR LF and with no other CR or LF.
  void Append(std::string_view block);
  // Closes the file, reporting a failed close as EWriteError.
  void Close();

 private:
  void Open();

  std::string file_name_;
  base::UniqueFd fd_{-1};
  bool readable_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// Lines gathered in memory and appended in one go; callers decide when to flush.
class LogBatch {
 public:
  explicit LogBatch(std::string file_name) : file_name_(std::move(file_name)) {}

  void AddLine(std::string_view line);
  bool Empty() const { return pending_.empty(); }
  // Appends what is pending; on an error nothing is kept pending.
  void Flush();

 private:
  std::string file_name_;
  std::string pending_;
  bool plain_ = true;
};

}  // namespace applog
