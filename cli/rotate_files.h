// The rotate command: one file, or many into a folder, spread over the cores.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/picture.h"
#include "imaging/picture_files.h"
#include "imaging/rotation/rotate_image.h"

namespace cli {

struct Rotation {
  // As typed, read with "." or "," before the fraction once the source is
  // loaded (the window's order); a wrong one throws EConvertError.
  std::string angle_text;
  // The trace's file (empty: the program's log) and whether there is one.
  std::string log_file_name;
  bool trace = true;
  // The trace's, the locale's as in the window.
  std::string decimal_separator = ".";
  imaging::Canvas canvas = imaging::Canvas::kSame;
  imaging::Background background;
  imaging::Spreading spreading = imaging::Spreading::kExact;
  // How each output is saved: stripped, its quality.
  imaging::SaveChoices save;
};

// The angle, with "." or "," before its fraction whatever the locale: an
// option holds one number, so either is plain, and a script runs alike under
// any locale. Throws EConvertError, the locale's text's error, when neither
// reads, and imaging::CheckAngle's past the largest angle.
double AngleOf(const Rotation& rotation);

// Loads a picture that a command turns, merges, magnifies or saves; an empty
// one (0 x 0, as a file of no bytes named .bmp reads) is refused, naming the
// file, so that no output is made from it.
imaging::Picture LoadInput(const std::string& file_name);

// Loads `in`, turns it about its centre as the window does, saves `out`.
// Throws Refused, before any work, for a transparent background into a
// format that holds no alpha.
void RotateFile(const std::string& in, const std::string& out, const Rotation& rotation,
                const imaging::MetafileRenderer& draw);

// A rotation refused before any work, naming what is wrong: a usage error.
class Refused : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws Refused for a transparent background into a format that holds no
// alpha.
void CheckTransparency(const imaging::Background& background, const std::string& out);

// An error as the command line prints it: the window box's text with Linux
// line ends, and the file it concerns on a line of its own where the text
// does not name it.
std::string PrintedError(const std::exception& e);

// Turns every file of `inputs` into `out_folder` under its own name. With the
// trace on, one file after another (each on every core), so each trace stays
// whole in the log; without, several files at once, one a core. A failing
// file is reported on standard error with its name and the rest go on. An
// input listed twice is turned once. Throws Refused, before any work, for an
// empty, missing, non-folder or unwritable `out_folder`, for two inputs that
// would write one output, for an output that would replace an input, and as
// RotateFile does. Returns the number that failed.
int RotateFiles(const std::vector<std::string>& inputs, const std::string& out_folder, const Rotation& rotation,
                const imaging::MetafileRenderer& draw);

}  // namespace cli
