// The diagnostic log "log.dat": appends whose bytes on disk are exactly those of
// the read-normalise-rewrite rule, at the cost of the appended bytes alone.
#pragma once

#include <string>
#include <string_view>

// The executable's folder ending with "/", set once at start-up; empty before.
extern std::string ProgramDir;

namespace applog {

// ProgramDir followed by "log.dat".
std::string LogFileName();

// Appends `text` and CR LF to the log at LogFileName(). Earlier lines come back
// with every line end (CR LF, lone CR, lone LF) as CR LF and a last unterminated
// line terminated. Throws EFOpenError, EFCreateError or EWriteError with the full
// name; a failed append leaves the earlier lines intact.
void AppendLogLine(std::string_view text);

// The same rule for any file: appends `block`, which holds whole lines each ended
// by CR LF. `block_is_plain` says the lines hold no other CR or LF, which lets the
// next append go straight to the end of the file.
void AppendLogBlock(const std::string& file_name, std::string_view block, bool block_is_plain);

// The bytes of `content` with every line end as CR LF and a final line end added
// when the last line has none.
std::string NormaliseLineEnds(std::string_view content);

// Lines gathered in memory and appended in one go; callers decide when to flush.
class LogBatch {
 public:
  explicit LogBatch(std::string file_name) : file_name_(std::move(file_name)) {}

  // The buffer that one line is built into; end it with EndLine().
  std::string& Text() { return pending_; }
  void EndLine() { pending_ += "\r\n"; }
  void AddLine(std::string_view line);
  bool Empty() const { return pending_.empty(); }
  size_t PendingBytes() const { return pending_.size(); }
  // Appends what is pending; on an error nothing is kept pending.
  void Flush();

 private:
  std::string file_name_;
  std::string pending_;
  bool plain_ = true;
};

}  // namespace applog
