/*
 * Splits a command line into file names and options, and turns option texts into the values the
 * picture operations take. The constructor sorts the words without judging option names; each
 * command then takes out the options it knows. What stays behind counts as unknown, so ExpectDone
 * or ExpectNoOtherOption must come after the last Take. Bad input leaves as a thrown UsageError or
 * WrongValue.
 */
#include "cli/arguments.h"

#include "base/numbers.h"

namespace cli {

Arguments::Arguments(int argc, char** argv, int first) {
  for (int i = first; i < argc; ++i) {
    const std::string a = argv[i];
    // A new switch has to be named here too, or it would swallow the word after it as its value.
    if (a == "--no-log" || a == "--strip" || a == "--lossless" || a == "--emfplus") {
      options_.emplace_back(a.substr(2), std::string());  // a switch: no value
    } else if (a.rfind("--", 0) == 0) {
      if (i + 1 >= argc) throw UsageError{"missing value after " + a};
      // The next word is the value whatever it looks like, which lets "--angle -30" through.
      options_.emplace_back(a.substr(2), argv[++i]);
    } else {
      positional_.push_back(a);
    }
  }
}

std::optional<std::string> Arguments::Take(const std::string& name) {
  for (auto it = options_.begin(); it != options_.end(); ++it)
    if (it->first == name) {
      std::string v = it->second;
      // Removes one entry, so an option given twice leaves its second entry behind for
      // ExpectNoOtherOption to refuse.
      options_.erase(it);
      return v;
    }
  return std::nullopt;
}

void Arguments::ExpectDone(size_t positional_count) const {
  if (positional_.size() != positional_count)
    throw UsageError{"expected " + std::to_string(positional_count) + " file names"};
  ExpectNoOtherOption();
}

void Arguments::ExpectNoOtherOption() const {
  if (!options_.empty()) throw UsageError{"unknown option --" + options_.front().first};
}

const Words<imaging::Canvas>& CanvasWords() {
  // Built once and kept for the whole run; this order also shows in ParseWord's error.
  static const Words<imaging::Canvas> words = {
      {"same", imaging::Canvas::kSame}, {"expand", imaging::Canvas::kExpand}, {"crop", imaging::Canvas::kCrop}};
  return words;
}

const Words<imaging::Spreading>& SpreadWords() {
  static const Words<imaging::Spreading> words = {{"exact", imaging::Spreading::kExact},
                                                  {"smooth", imaging::Spreading::kSmooth},
                                                  {"sharp", imaging::Spreading::kSharp}};
  return words;
}

std::pair<std::int32_t, std::int32_t> ParsePoint(const std::string& option, const std::string& text) {
  const auto comma = text.find(',');
  if (comma != std::string::npos) {
    const auto x = base::TryParseInteger(text.substr(0, comma));
    const auto y = base::TryParseInteger(text.substr(comma + 1));
    if (x && y) return {*x, *y};
  }
  throw UsageError{"--" + option + " takes X,Y"};
}

imaging::Background ParseBackground(const std::string& text) {
  if (text == "transparent") return {true, 0};
  if (text == "black") return {false, 0};
  if (text == "white") return {false, imaging::kWhite};
  const std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
  // The digits are checked first because stoul would also accept a sign or a 0x prefix. "#FF8000"
  // becomes 0xFF8000, split below into 255, 128 and 0.
  if (hex.size() == 6 && hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
    const auto rgb = static_cast<unsigned>(std::stoul(hex, nullptr, 16));
    return {false, imaging::MakeColor(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF)};
  }
  throw UsageError{"--background takes #RRGGBB, black, white or transparent"};
}

imaging::SaveChoices TakeSaveChoices(Arguments& args) {
  imaging::SaveChoices choices;
  choices.strip = args.TakeSwitch("strip");
  choices.lossless = args.TakeSwitch("lossless");
  if (const auto quality = args.Take("quality")) {
    if (choices.lossless) throw UsageError{"--quality and --lossless exclude each other"};
    int value = 0;
    for (const char c : *quality) value = c >= '0' && c <= '9' && value <= 100 ? 10 * value + (c - '0') : -1;
    // An empty text leaves the value at 0, refused here just like a written 0.
    if (value < 1 || value > 100) throw WrongValue{"--quality takes a whole number from 1 to 100, not " + *quality};
    choices.quality = value;
  }
  return choices;
}

void CheckSaveChoices(const imaging::SaveChoices& choices, const std::string& out) {
  const imaging::PictureFormat* format = imaging::FormatOfName(out);
  // A name of no format is refused by the save, in its words.
  if (format == nullptr) return;
  // TakeSaveChoices lets through only 1 to 100, so a quality above 0 means one was asked for.
  if (choices.quality > 0 && !format->Has(imaging::kHasQuality))
    throw WrongValue{"--quality applies to " + imaging::ExtensionList(imaging::kHasQuality) + " files"};
  if (choices.lossless && !format->Has(imaging::kHasLossless))
    throw WrongValue{"--lossless applies to " + imaging::ExtensionList(imaging::kHasLossless) + " files"};
}

}  // namespace cli
