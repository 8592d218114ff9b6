// povorot-cli: the window's picture operations on files, for scripting.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/error_text.h"
#include "base/errors.h"
#include "base/messages.h"
#include "cli/metafile_module.h"
#include "cli/rotate_files.h"
#include "base/numbers.h"
#include "imaging/codecs/bmp_format.h"
#include "imaging/magnifier.h"
#include "imaging/merge_colours.h"
#include "imaging/metadata_text.h"
#include "imaging/picture_files.h"
#include "imaging/render.h"
#include "imaging/rotate_image.h"
#include "log/log_file.h"


namespace {

struct Command {
  const char* name;
  const char* arguments;
  const char* what;
};

constexpr Command kCommands[] = {
    {"info", "IN", "print KIND WIDTHxHEIGHT BPP COMPRESSION"},
    {"convert", "IN OUT [--background COLOUR] [--strip]", "load IN and save it as OUT by the picture file rules"},
    {"render", "IN OUT", "write what a pane shows of IN as a 24-bit BMP"},
    {"rotate", "IN OUT --angle TEXT [OPTIONS]", "turn IN about its centre by TEXT degrees"},
    {"rotate", "--angle TEXT --out-dir DIR [OPTIONS] IN...", "turn each IN into DIR under its own name"},
    {"merge", "IN OUT --from X0,Y0 --to X1,Y1 [--tolerance TEXT] [--strip]",
     "merge colours as a drag from (X0,Y0) to (X1,Y1) does"},
    {"magnify", "IN OUT [--strip]", "the top-left 20 x 20 pixels ten times enlarged"},
};

constexpr const char* kNotes =
    "read and written by the name's extension (a file whose content is another\n"
    "of them opens as what it is; any other name is refused); an icon or a\n"
    "metafile turned, merged or magnified is its drawing over white. The\n"
    "rotation's trace goes to log.dat beside this program when that folder is\n"
    "writable, else to $XDG_STATE_HOME/povorot/log.dat\n"
    "(~/.local/state/povorot/log.dat).\n"
    "\n"
    "Rotate's OPTIONS: --log FILE traces into FILE; --no-log writes no trace (and\n"
    "lets --out-dir turn several files at once). --canvas same|expand|crop keeps\n"
    "the picture's size (the default), grows it to hold the whole turned picture,\n"
    "or cuts it to the largest rectangle the turned picture covers. --background\n"
    "COLOUR|transparent fills what it does not cover: black (the default), white,\n"
    "#RRGGBB, or an alpha channel (in the formats listed below as holding one;\n"
    "other outputs are refused). --spread exact|smooth|sharp chooses how each\n"
    "pixel's colour reaches its new place: exact (the default) adds the rule's\n"
    "shares, leaving a fine pattern, and traces; smooth (bilinear) and sharp\n"
    "(bicubic) weigh what reaches each pixel, leave no pattern and write no trace.\n"
    "A positive angle turns clockwise on screen; angles go up to 10000000 degrees\n"
    "either way.\n"
    "\n"
    "Convert's --background COLOUR (white by default) is what a picture with\n"
    "alpha is laid over when OUT holds none (.jpg, .jpeg): what transparency hid\n"
    "never shows.\n"
    "\n"
    "A picture keeps what its file carried (camera data, colour profile, XMP,\n"
    "comment, resolution) in every format that holds it; --strip saves it without.\n"
    "\n"
    "Errors go to standard error (exit code 1); a wrong command line exits with 2.\n";

// The whole usage text, or one command's when `only` names one.
std::string Usage(const std::string& only = {}) {
  std::string out = "Usage: povorot-cli COMMAND ARGS...\n\nCommands:\n";
  for (const Command& c : kCommands) {
    if (!only.empty() && only != c.name) continue;
    std::string line = std::string("  ") + c.name + " " + c.arguments;
    if (line.size() < 31) {
      line.resize(31, ' ');
    } else {
      line += "\n" + std::string(31, ' ');
    }
    out += line + c.what + "\n";
  }
  if (only.empty()) {
    out += "  --help                       this text; after a command, that command's help\n";
    out += "  --version                    the program's version\n";
  }
  return out + "\nPictures: " + imaging::ExtensionList() + ",\n" + kNotes + "\nTransparency is held by " +
         imaging::ExtensionList(true) + ".\n";
}

struct UsageError {
  std::string text;
};

// A wrong value printed as the error it is, without the usage text.
struct WrongValue {
  std::string printed;
};

// "--name value" options after the positional arguments.
class Arguments {
 public:
  Arguments(int argc, char** argv, int first) {
    for (int i = first; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "--no-log" || a == "--strip") {
        options_.emplace_back(a.substr(2), std::string());  // a switch: no value
      } else if (a.rfind("--", 0) == 0) {
        if (i + 1 >= argc) throw UsageError{"missing value after " + a};
        options_.emplace_back(a.substr(2), argv[++i]);
      } else {
        positional_.push_back(a);
      }
    }
  }
  const std::vector<std::string>& Positional() const { return positional_; }
  std::optional<std::string> Take(const std::string& name) {
    for (auto it = options_.begin(); it != options_.end(); ++it)
      if (it->first == name) {
        std::string v = it->second;
        options_.erase(it);
        return v;
      }
    return std::nullopt;
  }
  void ExpectDone(size_t positional_count) const {
    if (positional_.size() != positional_count)
      throw UsageError{"expected " + std::to_string(positional_count) + " file names"};
    ExpectNoOtherOption();
  }
  void ExpectNoOtherOption() const {
    if (!options_.empty()) throw UsageError{"unknown option --" + options_.front().first};
  }

 private:
  std::vector<std::string> positional_;
  std::vector<std::pair<std::string, std::string>> options_;
};

std::pair<std::int32_t, std::int32_t> ParsePoint(const std::string& option, const std::string& text) {
  const auto comma = text.find(',');
  if (comma != std::string::npos) {
    const auto x = base::TryParseInteger(text.substr(0, comma));
    const auto y = base::TryParseInteger(text.substr(comma + 1));
    if (x && y) return {*x, *y};
  }
  throw UsageError{"--" + option + " takes X,Y"};
}

imaging::Canvas ParseCanvas(const std::string& text) {
  if (text == "same") return imaging::Canvas::kSame;
  if (text == "expand") return imaging::Canvas::kExpand;
  if (text == "crop") return imaging::Canvas::kCrop;
  throw UsageError{"--canvas takes same, expand or crop"};
}

imaging::Spreading ParseSpreading(const std::string& text) {
  if (text == "exact") return imaging::Spreading::kExact;
  if (text == "smooth") return imaging::Spreading::kSmooth;
  if (text == "sharp") return imaging::Spreading::kSharp;
  throw UsageError{"--spread takes exact, smooth or sharp"};
}

imaging::Background ParseBackground(const std::string& text) {
  if (text == "transparent") return {true, 0};
  if (text == "black") return {false, 0};
  if (text == "white") return {false, imaging::kWhite};
  const std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
  if (hex.size() == 6 && hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
    const auto rgb = static_cast<unsigned>(std::stoul(hex, nullptr, 16));
    return {false, imaging::MakeColor(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF)};
  }
  throw UsageError{"--background takes #RRGGBB, black, white or transparent"};
}

std::string ExecutableFolder() {
  std::vector<char> buf(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  return base::FolderOf(std::string(buf.data(), static_cast<size_t>(n)));
}

// --strip: the picture saved without what its file carried beside the pixels.
void StripIfAsked(bool strip, imaging::Picture& picture) {
  if (strip && picture.AsBitmap() != nullptr) picture.AsRaster().metadata.reset();
}

std::string Info(const imaging::Picture& p) {
  const std::string size = std::to_string(p.Width()) + "x" + std::to_string(p.Height());
  if (const auto* b = p.AsBitmap()) {
    const char* compression =
        b->read_from_file ? imaging::codecs::CompressionName(b->file_compression) : "-";
    std::string text = "bitmap " + size + " " + std::to_string(b->BitsPerPixel()) + " " + compression;
    for (const std::string& line : imaging::MetadataLines(*b)) text += "\n" + line;
    return text;
  }
  if (const auto* i = p.AsIcon()) return "icon " + size + " " + std::to_string(i->bits_per_pixel) + " -";
  if (const auto* m = p.AsMetafile()) return "metafile " + size + " - " + (m->enhanced ? "EMF" : "WMF");
  return "none 0x0 - -";
}

int Run(int argc, char** argv) {
  if (argc < 2) throw UsageError{"no command"};
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << Usage();
    return 0;
  }
  if (command == "--version") {
    std::cout << "povorot-cli " << POVOROT_VERSION << "\n";
    return 0;
  }
  for (int i = 2; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      bool known = false;
      for (const Command& c : kCommands) known = known || command == c.name;
      if (!known) throw UsageError{"unknown command " + command};
      std::cout << Usage(command);
      return 0;
    }
  Arguments args(argc, argv, 2);
  const auto& files = args.Positional();
  // Metafiles are drawn by a module loaded when the first one is drawn.
  const imaging::MetafileRenderer draw = cli::ModuleMetafileRenderer();
  const char* separator = std::localeconv()->decimal_point;

  if (command == "info") {
    args.ExpectDone(1);
    std::cout << Info(imaging::LoadPicture(files[0])) << "\n";
  } else if (command == "convert") {
    const bool strip = args.Take("strip").has_value();
    const auto background_text = args.Take("background");
    args.ExpectDone(2);
    // White where the output holds no alpha, as image editors flatten.
    imaging::Background background{false, imaging::kWhite};
    if (background_text) background = ParseBackground(*background_text);
    cli::CheckTransparency(background, files[1]);
    imaging::Picture picture = cli::LoadInput(files[0]);
    StripIfAsked(strip, picture);
    imaging::SavePicture(picture, files[1], draw, background.colour);
  } else if (command == "render") {
    args.ExpectDone(2);
    const imaging::Picture picture = cli::LoadInput(files[0]);
    imaging::SavePicture(imaging::Picture(imaging::RenderPicture(picture, draw)), files[1]);
  } else if (command == "rotate") {
    const auto angle_text = args.Take("angle");
    const auto log = args.Take("log");
    const bool no_log = args.Take("no-log").has_value();
    const auto out_dir = args.Take("out-dir");
    const bool strip = args.Take("strip").has_value();
    if (!angle_text) throw UsageError{"rotate needs --angle"};
    if (log && no_log) throw UsageError{"--log and --no-log exclude each other"};
    cli::Rotation rotation;
    rotation.angle_text = *angle_text;
    rotation.strip = strip;
    rotation.log_file_name = log ? *log : std::string();
    rotation.trace = !no_log;
    rotation.decimal_separator = separator;
    if (const auto canvas = args.Take("canvas")) rotation.canvas = ParseCanvas(*canvas);
    if (const auto background = args.Take("background")) rotation.background = ParseBackground(*background);
    if (const auto spread = args.Take("spread")) rotation.spreading = ParseSpreading(*spread);
    // Only the exact rule has a trace.
    if (rotation.spreading != imaging::Spreading::kExact) rotation.trace = false;
    try {
      cli::AngleOf(rotation);
    } catch (const EConvertError& e) {
      throw WrongValue{cli::PrintedError(e)};
    }
    if (out_dir) {
      args.ExpectNoOtherOption();
      if (files.empty()) throw UsageError{"rotate --out-dir needs the files to turn"};
      return cli::RotateFiles(files, *out_dir, rotation, draw) == 0 ? 0 : 1;
    }
    args.ExpectDone(2);
    cli::RotateFile(files[0], files[1], rotation, draw);
  } else if (command == "merge") {
    const auto from = args.Take("from");
    const auto to = args.Take("to");
    const auto tolerance = args.Take("tolerance");
    const bool strip = args.Take("strip").has_value();
    args.ExpectDone(2);
    if (!from || !to) throw UsageError{"merge needs --from and --to"};
    const auto [x0, y0] = ParsePoint("from", *from);
    const auto [x1, y1] = ParsePoint("to", *to);
    imaging::Picture picture = cli::LoadInput(files[0]);
    imaging::MergeRectangle(picture.AsRaster(draw), x0, y0, x1, y1,
                            base::ToleranceFromText(tolerance ? *tolerance : std::string(base::kDefaultToleranceText)));
    StripIfAsked(strip, picture);
    imaging::SavePicture(picture, files[1]);
  } else if (command == "magnify") {
    const bool strip = args.Take("strip").has_value();
    args.ExpectDone(2);
    imaging::Picture source = cli::LoadInput(files[0]);
    imaging::Picture result{imaging::Bitmap()};
    imaging::MagnifyTopLeft(source.AsRaster(draw), result.AsRaster());
    StripIfAsked(strip, result);
    imaging::SavePicture(result, files[1]);
  } else {
    throw UsageError{"unknown command " + command};
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  ProgramDir = ExecutableFolder();
  try {
    return Run(argc, argv);
  } catch (const UsageError& e) {
    std::cerr << "povorot-cli: " << e.text << "\n\n" << Usage();
    return 2;
  } catch (const WrongValue& e) {
    std::cerr << e.printed;
    return 2;
  } catch (const cli::Refused& e) {
    std::cerr << "povorot-cli: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << cli::PrintedError(e);
    return 1;
  } catch (...) {
    std::cerr << "povorot-cli: unexpected failure\n";
    return 1;
  }
}
