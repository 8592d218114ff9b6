// The command line's words: options after the file names, the words an
// option takes (each list written once, for parsing, errors and help), and
// the two ways a command line is wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "imaging/picture_files.h"
#include "imaging/rotation/rotate_image.h"

namespace cli {

// A wrong command line: the text, then the usage (exit 2).
struct UsageError {
  std::string text;
};

// A wrong value printed as the error it is, without the usage text (exit 2).
struct WrongValue {
  std::string printed;
};

// "--name value" options and "--name" switches after the positional arguments.
class Arguments {
 public:
  Arguments(int argc, char** argv, int first);
  const std::vector<std::string>& Positional() const { return positional_; }
  // The option's value, taken out; none when it was not given.
  std::optional<std::string> Take(const std::string& name);
  bool TakeSwitch(const std::string& name) { return Take(name).has_value(); }
  // Throws UsageError unless there are `positional_count` file names and no
  // option was left untaken.
  void ExpectDone(size_t positional_count) const;
  void ExpectNoOtherOption() const;

 private:
  std::vector<std::string> positional_;
  std::vector<std::pair<std::string, std::string>> options_;
};

// The words an option takes, in the order the help lists them.
template <typename T>
using Words = std::vector<std::pair<const char*, T>>;
const Words<imaging::Canvas>& CanvasWords();
const Words<imaging::Spreading>& SpreadWords();

// "same|expand|crop", for the help.
template <typename T>
std::string Alternatives(const Words<T>& words) {
  std::string out;
  for (const auto& [word, value] : words) out += (out.empty() ? "" : "|") + std::string(word);
  return out;
}

// The value of --`option`'s word `text`; UsageError "--canvas takes same,
// expand or crop" for any other.
template <typename T>
T ParseWord(const std::string& option, const Words<T>& words, const std::string& text) {
  std::string list;
  for (size_t i = 0; i < words.size(); ++i) {
    if (text == words[i].first) return words[i].second;
    list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + std::string(words[i].first);
  }
  throw UsageError{"--" + option + " takes " + list};
}

// "X,Y" of --`option`.
std::pair<std::int32_t, std::int32_t> ParsePoint(const std::string& option, const std::string& text);
// #RRGGBB, black, white or transparent.
imaging::Background ParseBackground(const std::string& text);

// --strip, --quality N and --lossless, taken out of `args`. A quality that is
// no whole number from 1 to 100 is a WrongValue; both at once a UsageError.
imaging::SaveChoices TakeSaveChoices(Arguments& args);
// WrongValue when `out` names a format without the quality or the lossless
// mode the choices ask for.
void CheckSaveChoices(const imaging::SaveChoices& choices, const std::string& out);

}  // namespace cli
