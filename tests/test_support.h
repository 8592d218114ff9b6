// Shared helpers for the core tests: fixture paths, temporary folders, pictures.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "imaging/picture.h"
#include "imaging/raster.h"
#include "peak_memory.h"

namespace testing_support {

// Sets (or with null, unsets) an environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

inline std::string DataPath(const std::string& relative) {
  return std::string(POVOROT_TEST_DATA) + "/" + relative;
}

// What a read comes to: `read`'s own text, or the error's.
template <typename Read>
std::string Outcome(Read read) {
  try {
    return read();
  } catch (const base::Error& e) {
    return e.what();
  }
}

// What `read(data, size)` comes to for `whole` cut after each of `cuts`
// bytes, each outcome as Outcome gives it.
template <typename Read>
std::vector<std::string> CutOutcomes(const std::vector<std::uint8_t>& whole, const std::vector<size_t>& cuts,
                                     Read read) {
  std::vector<std::string> outcomes;
  for (const size_t cut : cuts) {
    const std::vector<std::uint8_t> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    outcomes.push_back(Outcome([&] {
      read(part.data(), part.size());
      return std::string("ok");
    }));
  }
  return outcomes;
}

// The user a test runs as when it must not be root: permissions mean nothing to root.
inline constexpr uid_t kOtherUser = 65534;  // nobody

// `body`'s text, run in a child process: as kOtherUser when the suite runs as
// root and `other_user` asks, with the file-size limit `size_limit` (0: none)
// as a full disk would be, and stopped after 10 s if it hangs.
inline std::string InChild(bool other_user, rlim_t size_limit, const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::alarm(10);
    if (other_user && ::geteuid() == 0 && (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)) ::_exit(2);
    if (size_limit != 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{size_limit, size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    const std::string text = body();
    if (::write(pipe_fds[1], text.data(), text.size()) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return "stopped by signal " + std::to_string(WTERMSIG(status));
  return text;
}

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline imaging::FileBytes Bytes(std::vector<std::uint8_t> v) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(v));
}

// A fresh folder removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "povorot-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A 24-bit bitmap filled from a function of (x, y).
template <typename F>
imaging::Bitmap MakeBitmap(int w, int h, F color_at) {
  imaging::Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, color_at(x, y));
  return b;
}

// Deterministic pseudo-random numbers for test pictures.
class Lcg {
 public:
  explicit Lcg(std::uint32_t seed) : state_(seed) {}
  std::uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }

 private:
  std::uint32_t state_;
};

inline bool SamePixels(const imaging::Bitmap& a, const imaging::Bitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
  return true;
}

// Whether `ours` shows what `reference` does: the same size and alpha, and
// each channel within `tolerance`, under full transparency too unless
// `clear_colours` is false (a clear pixel's colour is anyone's). Names the
// first pixel that differs.
inline ::testing::AssertionResult ShowsTheSame(const imaging::Bitmap& ours, const imaging::Bitmap& reference,
                                               int tolerance = 0, bool clear_colours = true) {
  if (ours.Width() != reference.Width() || ours.Height() != reference.Height())
    return ::testing::AssertionFailure() << ours.Width() << " x " << ours.Height() << " against " << reference.Width()
                                         << " x " << reference.Height();
  for (int y = 0; y < ours.Height(); ++y)
    for (int x = 0; x < ours.Width(); ++x) {
      const unsigned alpha = ours.AlphaAt(x, y);
      if (alpha != reference.AlphaAt(x, y))
        return ::testing::AssertionFailure() << "alpha " << alpha << " against " << reference.AlphaAt(x, y) << " at "
                                             << x << "," << y;
      if (alpha == 0 && !clear_colours) continue;
      const imaging::TColor a = ours.GetPixel(x, y), b = reference.GetPixel(x, y);
      for (const auto channel : {imaging::RedOf, imaging::GreenOf, imaging::BlueOf})
        if (std::abs(static_cast<int>(channel(a)) - static_cast<int>(channel(b))) > tolerance)
          return ::testing::AssertionFailure() << std::hex << "colour " << a << " against " << b << std::dec << " at "
                                               << x << "," << y;
    }
  return ::testing::AssertionSuccess();
}

}  // namespace testing_support
