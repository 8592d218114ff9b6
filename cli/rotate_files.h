// The rotate command: one file, or many into a folder, spread over the cores.
#pragma once

#include <string>
#include <vector>

#include "imaging/picture.h"
#include "imaging/rotate_image.h"

namespace cli {

struct Rotation {
  // As typed, read by the locale's decimal separator once the source is loaded
  // (the window's order); a wrong one throws EConvertError.
  std::string angle_text;
  // The trace's file (empty: the program's log) and whether there is one.
  std::string log_file_name;
  bool trace = true;
  std::string decimal_separator = ".";
  imaging::Canvas canvas = imaging::Canvas::kSame;
  imaging::Background background;
  imaging::Spreading spreading = imaging::Spreading::kExact;
};

// Loads `in`, turns it about its centre as the window does, saves `out`.
void RotateFile(const std::string& in, const std::string& out, const Rotation& rotation,
                const imaging::MetafileRenderer& draw);

// Turns every file of `inputs` into `out_folder` under its own name. With the
// trace on, one file after another (each on every core), so each trace stays
// whole in the log; without, several files at once, one a core. A failing
// file is reported on standard error with its name and the rest go on.
// Returns the number that failed.
int RotateFiles(const std::vector<std::string>& inputs, const std::string& out_folder, const Rotation& rotation,
                const imaging::MetafileRenderer& draw);

}  // namespace cli
