/*
 * Runs the picture commands and holds the table through which they are found, listed in the help
 * and called. A command first takes its options out of the arguments, then checks that nothing but
 * the expected file names is left, and only then loads, changes and saves the picture. That order
 * matters: an option not yet taken when the check runs is reported as unknown. Errors are thrown
 * to the caller, and the returned number becomes the exit code.
 */
#include "cli/commands.h"

#include <iostream>

#include "base/errors.h"
#include "base/messages.h"
#include "base/numbers.h"
#include "cli/rotate_files.h"
#include "imaging/codecs/bmp_format.h"
#include "imaging/magnifier.h"
#include "imaging/merge_colours.h"
#include "imaging/metadata_text.h"
#include "imaging/picture_files.h"
#include "imaging/render.h"

namespace cli {
namespace {

// How OUT is saved: --strip, --quality, --lossless, checked against its format
// before any work.
imaging::SaveChoices SaveChoicesFor(Arguments& args, size_t out_index) {
  const imaging::SaveChoices choices = TakeSaveChoices(args);
  // With too few file names there is no output to check yet; the caller's ExpectDone reports that
  // afterwards.
  if (out_index < args.Positional().size()) CheckSaveChoices(choices, args.Positional()[out_index]);
  return choices;
}

// Describes a picture already loaded whole, in one line of kind, size, bits and coding, with "-"
// where a kind has no such value. Only a bitmap adds metadata lines below it.
std::string InfoText(const imaging::Picture& p) {
  const std::string size = std::to_string(p.Width()) + "x" + std::to_string(p.Height());
  if (const auto* b = p.AsBitmap()) {
    // A bitmap that did not come from a file has no coding to name.
    const char* compression = b->read_from_file ? imaging::codecs::CompressionName(b->file_compression) : "-";
    std::string text = "bitmap " + size + " " + std::to_string(b->BitsPerPixel()) + " " + compression;
    for (const std::string& line : imaging::MetadataLines(*b)) text += "\n" + line;
    return text;
  }
  if (const auto* i = p.AsIcon()) return "icon " + size + " " + std::to_string(i->bits_per_pixel) + " -";
  if (const auto* m = p.AsMetafile()) return "metafile " + size + " - " + (m->enhanced ? "EMF" : "WMF");
  return "none 0x0 - -";
}

// A file whose headers say enough: its format (found by its content), size
// as shown, bits a pixel, how it is coded, frames, the orientation it stored.
std::string ProbeText(const imaging::FileProbe& f) {
  const imaging::codecs::Probe& p = f.probe;
  // Bits a pixel are worked out from the channels: 3 channels of 8 bits print as 24.
  std::string text = "bitmap " + std::to_string(p.width) + "x" + std::to_string(p.height) + " " +
                     std::to_string(p.channels * p.bits) + " " + std::string(f.format->description);
  text += "\nCompression: " + p.compression;
  text += "\nChannels: " + std::to_string(p.channels) + " x " + std::to_string(p.bits) + " bits";
  if (p.frames > 1) text += (p.pages ? "\nPages: " : "\nFrames: ") + std::to_string(p.frames);
  // An upright picture stores 1, so the line appears only when the reader has to turn or mirror
  // the picture.
  if (p.facts.stored_orientation != 1)
    text += "\nOrientation: " + std::to_string(p.facts.stored_orientation) + " as stored, shown upright";
  for (const std::string& line : imaging::MetadataLines(p.facts, 1)) text += "\n" + line;
  return text;
}

int Info(Arguments& args, const CommandContext&) {
  args.ExpectDone(1);
  const std::string& file = args.Positional()[0];
  // The headers are tried first, which spares decoding a large picture; a file that gives no probe
  // is loaded whole below.
  if (const auto probe = imaging::ProbePictureFile(file)) {
    std::cout << ProbeText(*probe) << "\n";
    return 0;
  }
  std::cout << InfoText(imaging::LoadPicture(file)) << "\n";
  return 0;
}

int Convert(Arguments& args, const CommandContext& context) {
  imaging::SaveChoices choices = SaveChoicesFor(args, 1);
  const auto background_text = args.Take("background");
  const bool emf_plus = args.TakeSwitch("emfplus");
  args.ExpectDone(2);
  const auto& files = args.Positional();
  // White where the output holds no alpha, as image editors flatten.
  imaging::Background background{false, imaging::kWhite};
  if (background_text) background = ParseBackground(*background_text);
  // Comes before the input is loaded, so an output that cannot take the background is refused
  // without reading anything.
  CheckTransparency(background, files[1]);
  // Only the colour travels with the save choices; the transparent flag has done its work in the
  // check above.
  choices.background = background.colour;
  imaging::Picture picture = LoadInput(files[0]);
  // Has to be set before anything draws the metafile. For any other picture AsMetafile gives null
  // and the switch has no effect.
  if (imaging::Metafile* m = picture.AsMetafile()) m->emf_plus = emf_plus;
  // The picture may still be an undrawn metafile here, so the save is handed the renderer.
  imaging::SavePicture(picture, files[1], context.draw, choices);
  return 0;
}

// The default named in this text is the one Convert sets itself, so the two must change together.
std::string ConvertNotes() {
  return "Convert's --background COLOUR (white by default) is what a picture with\n"
         "alpha is laid over when OUT holds none (.jpg, .jpeg): what transparency hid\n"
         "never shows.\n";
}

int Render(Arguments& args, const CommandContext& context) {
  const imaging::SaveChoices choices = SaveChoicesFor(args, 1);
  const bool emf_plus = args.TakeSwitch("emfplus");
  args.ExpectDone(2);
  imaging::Picture picture = LoadInput(args.Positional()[0]);
  if (imaging::Metafile* m = picture.AsMetafile()) m->emf_plus = emf_plus;
  // The picture is drawn before it is saved, so a metafile reaches the file as pixels. That is the
  // difference from Convert, and the reason the save gets an empty renderer.
  imaging::SavePicture(imaging::Picture(imaging::RenderPicture(picture, context.draw)), args.Positional()[1], {},
                       choices);
  return 0;
}

// The rotation the options ask for; a wrong angle is a wrong command line.
Rotation RotationOf(Arguments& args, const CommandContext& context) {
  // All of rotate's options except --out-dir are taken here. The file names are left to the
  // caller, because how many are right depends on --out-dir.
  const auto angle_text = args.Take("angle");
  const auto log = args.Take("log");
  const bool no_log = args.TakeSwitch("no-log");
  if (!angle_text) throw UsageError{"rotate needs --angle"};
  if (log && no_log) throw UsageError{"--log and --no-log exclude each other"};
  Rotation rotation;
  rotation.angle_text = *angle_text;
  // Not checked against an output format here: with --out-dir the positional names are all inputs.
  rotation.save = TakeSaveChoices(args);
  rotation.log_file_name = log ? *log : std::string();
  rotation.trace = !no_log;
  rotation.decimal_separator = context.decimal_separator;
  if (const auto canvas = args.Take("canvas")) rotation.canvas = ParseWord("canvas", CanvasWords(), *canvas);
  if (const auto background = args.Take("background")) rotation.background = ParseBackground(*background);
  if (const auto spread = args.Take("spread")) rotation.spreading = ParseWord("spread", SpreadWords(), *spread);
  // Only the exact rule has a trace.
  if (rotation.spreading != imaging::Spreading::kExact) rotation.trace = false;
  // The angle is worked out only to see whether its text is valid, and the result is dropped.
  // Turning the error into WrongValue makes a bad angle exit with 2, before any file is opened.
  try {
    AngleOf(rotation);
  } catch (const EConvertError& e) {
    throw WrongValue{PrintedError(e)};
  }
  return rotation;
}

int Rotate(Arguments& args, const CommandContext& context) {
  const auto out_dir = args.Take("out-dir");
  const Rotation rotation = RotationOf(args, context);
  const auto& files = args.Positional();
  if (out_dir) {
    // Any number of inputs is allowed in this form, so ExpectDone with its fixed count cannot be
    // used.
    args.ExpectNoOtherOption();
    if (files.empty()) throw UsageError{"rotate --out-dir needs the files to turn"};
    // Anything but zero from the batch ends the program with exit code 1.
    return RotateFiles(files, *out_dir, rotation, context.draw) == 0 ? 0 : 1;
  }
  args.ExpectDone(2);
  RotateFile(files[0], files[1], rotation, context.draw);
  return 0;
}

// The words for --canvas and --spread come from the same tables that parse them, so a word added
// there shows up here as well, as in "same|expand|crop".
std::string RotateNotes() {
  return "The rotation's trace goes to log.dat beside this program when that folder\n"
         "is writable, else to $XDG_STATE_HOME/povorot/log.dat\n"
         "(~/.local/state/povorot/log.dat).\n"
         "\n"
         "Rotate's OPTIONS: --log FILE traces into FILE; --no-log writes no trace (and\n"
         "lets --out-dir turn several files at once). --canvas " +
         Alternatives(CanvasWords()) +
         " keeps\n"
         "the picture's size (the default), grows it to hold the whole turned picture,\n"
         "or cuts it to the largest rectangle the turned picture covers. --background\n"
         "COLOUR|transparent fills what it does not cover: black (the default), white,\n"
         "#RRGGBB, or an alpha channel (in the formats listed below as holding one;\n"
         "other outputs are refused). --spread " +
         Alternatives(SpreadWords()) +
         " chooses how each\n"
         "pixel's colour reaches its new place: exact (the default) adds the rule's\n"
         "shares, leaving a fine pattern, and traces; smooth (bilinear) and sharp\n"
         "(bicubic) weigh what reaches each pixel, leave no pattern and write no trace.\n"
         "A positive angle turns clockwise on screen; angles go up to 10000000 degrees\n"
         "either way. A JPEG turned by quarter turns into a JPEG, smooth or sharp, onto\n"
         "a canvas holding the whole picture, moves its DCT coefficients as jpegtran\n"
         "-perfect does, losing nothing, where its edge blocks allow.\n";
}

int Merge(Arguments& args, const CommandContext& context) {
  const auto from = args.Take("from");
  const auto to = args.Take("to");
  const auto tolerance = args.Take("tolerance");
  const imaging::SaveChoices choices = SaveChoicesFor(args, 1);
  args.ExpectDone(2);
  // Checked before the two values are read, since ParsePoint needs a text for each.
  if (!from || !to) throw UsageError{"merge needs --from and --to"};
  const auto [x0, y0] = ParsePoint("from", *from);
  const auto [x1, y1] = ParsePoint("to", *to);
  imaging::Picture picture = LoadInput(args.Positional()[0]);
  // The merge changes the picture's own raster, so the same picture is saved afterwards and needs
  // no renderer any more. Without --tolerance the default text goes through the same conversion as
  // a typed one.
  imaging::MergeRectangle(picture.AsRaster(context.draw), x0, y0, x1, y1,
                          base::ToleranceFromText(tolerance ? *tolerance : std::string(base::kDefaultToleranceText)));
  imaging::SavePicture(picture, args.Positional()[1], {}, choices);
  return 0;
}

int Magnify(Arguments& args, const CommandContext& context) {
  const imaging::SaveChoices choices = SaveChoicesFor(args, 1);
  args.ExpectDone(2);
  imaging::Picture source = LoadInput(args.Positional()[0]);
  // Starts as an empty bitmap that the magnifier fills; being a bitmap already, it gives its
  // raster without a renderer.
  imaging::Picture result{imaging::Bitmap()};
  imaging::MagnifyTopLeft(source.AsRaster(context.draw), result.AsRaster());
  imaging::SavePicture(result, args.Positional()[1], {}, choices);
  return 0;
}

// Stands in the table for a command without notes. The help calls the notes function of each row
// it prints, so a null pointer there would crash.
std::string NoNotes() { return {}; }

std::string RenderNotes() {
  return "An enhanced metafile is drawn from its EMF records, or from its EMF+ records\n"
         "where it has no others; --emfplus (render, convert) draws a file that has\n"
         "both from its EMF+ records.\n";
}

// Describes the two ways Info goes: headers alone where a probe is found, the whole file
// otherwise.
std::string InfoNotes() {
  return "Info reads BMP, icons and metafiles whole; of the other formats only the\n"
         "headers, saying the format found by content, the compression (a JPEG's\n"
         "estimated quality and chroma sampling), channels and bits, frames or pages,\n"
         "and the orientation the file stored, which every reader applies.\n";
}

}  // namespace

const std::vector<Command>& Commands() {
  // Built at the first call and never changed, so pointers into it stay good until the program
  // ends. The row order is the order of the help.
  static const std::vector<Command> commands = {
      {"info", {{"IN", "print KIND WIDTHxHEIGHT BPP COMPRESSION, then what the file says"}}, InfoNotes, Info},
      {"convert",
       {{"IN OUT [--background COLOUR] [--emfplus] [SAVE]", "load IN and save it as OUT by the picture file rules"}},
       ConvertNotes,
       Convert},
      {"render", {{"IN OUT [--emfplus] [SAVE]", "write what a pane shows of IN"}}, RenderNotes, Render},
      {"rotate",
       {{"IN OUT --angle TEXT [OPTIONS]", "turn IN about its centre by TEXT degrees"},
        {"--angle TEXT --out-dir DIR [OPTIONS] IN...", "turn each IN into DIR under its own name"}},
       RotateNotes,
       Rotate},
      {"merge",
       {{"IN OUT --from X0,Y0 --to X1,Y1 [--tolerance TEXT] [SAVE]",
         "merge colours as a drag from (X0,Y0) to (X1,Y1) does"}},
       NoNotes,
       Merge},
      {"magnify", {{"IN OUT [SAVE]", "the top-left 20 x 20 pixels ten times enlarged"}}, NoNotes, Magnify},
  };
  return commands;
}

const Command* CommandNamed(const std::string& name) {
  // The whole name must match, in the same case; shortened names are not found.
  for (const Command& c : Commands())
    if (name == c.name) return &c;
  return nullptr;
}

}  // namespace cli
