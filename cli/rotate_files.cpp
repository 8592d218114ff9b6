/*
 * Turns one picture or a list of them, trying two JPEG routes first and falling back to a full
 * load, rotation and save. A list is checked as a whole before any file is turned. Its files are
 * then shared out among crew members through an atomic counter, while traced runs and metafiles
 * follow one by one on the calling thread. Failures are kept as text, one slot an input, and
 * printed in list order at the end.
 */
#include "cli/rotate_files.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iostream>
#include <map>
#include <optional>
#include <thread>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "base/error_text.h"
#include "base/errors.h"
#include "base/messages.h"
#include "base/numbers.h"
#include "base/work_crew.h"
#include "cli/arguments.h"
#include "imaging/jpeg_pipeline.h"
#include "imaging/jpeg_turns.h"
#include "imaging/picture_files.h"
#include "imaging/picture_formats.h"

namespace cli {
namespace {

void Turn(const std::string& in, const std::string& out, const Rotation& rotation,
          const imaging::MetafileRenderer& draw, int threads, imaging::Snapshot* snapshot) {
  const double angle = AngleOf(rotation);
  imaging::RotateOptions options;
  options.log_file_name = rotation.log_file_name;
  options.trace = rotation.trace;
  options.decimal_separator = rotation.decimal_separator;
  options.threads = threads;
  options.canvas = rotation.canvas;
  options.background = rotation.background;
  options.spreading = rotation.spreading;
  // A JPEG turned by quarters into a JPEG moves its coefficients, losing nothing;
  // one turned otherwise is turned as it is decoded.
  if (imaging::TurnJpegFileLosslessly(in, out, angle, options, rotation.save)) return;
  if (imaging::TurnJpegFileInBands(in, out, angle, options, rotation.save)) return;
  // The order of the window's rotate command: source, centre, angle, destination.
  imaging::Picture source = LoadInput(in);
  imaging::Bitmap& left = source.AsRaster(draw);
  // Integer halves: a picture 5 wide and 4 high turns about (2, 2).
  const std::int32_t cx = left.Width() / 2, cy = left.Height() / 2;
  imaging::Picture result{imaging::Bitmap()};
  // Without one given, a copy of its own, let go before the save, which then
  // has its room.
  imaging::Snapshot own;
  options.snapshot = snapshot != nullptr ? snapshot : &own;
  // The source is not needed once copied: it makes room for the result.
  imaging::RotateImage(std::move(left), result.AsRaster(), angle, cx, cy, options);
  own = imaging::Snapshot();
  imaging::SavePicture(result, out, {}, rotation.save);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void CheckTransparency(const imaging::Background& background, const std::string& out) {
  if (!background.transparent) return;
  const imaging::PictureFormat* format = imaging::FormatOfName(out);
  if (format == nullptr || format->Has(imaging::kHoldsAlpha)) return;
  throw Refused(out + " cannot hold transparency: a transparent background is saved as " +
                imaging::ExtensionList(imaging::kHoldsAlpha));
}

namespace {

// A file's identity, or none where it does not exist.
std::optional<std::pair<dev_t, ino_t>> IdentityOf(const std::string& path) {
  // Device and inode identify the file itself, so two spellings of a path, a symbolic link and a
  // hard link all compare equal. Any failure of stat, not just a missing file, gives none.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::pair{st.st_dev, st.st_ino};
}

// The inputs to turn, each once, after the checks RotateFiles promises.
std::vector<std::string> CheckedInputs(const std::vector<std::string>& inputs, const std::string& out_folder,
                                       const std::string& folder, const Rotation& rotation) {
  if (out_folder.empty()) throw Refused("--out-dir is empty");
  struct stat st {};
  if (::stat(out_folder.c_str(), &st) != 0) throw Refused("the out folder " + out_folder + " does not exist");
  if (!S_ISDIR(st.st_mode)) throw Refused(out_folder + " is not a folder");
  // Creating a file in a folder takes both write and search permission.
  if (::access(out_folder.c_str(), W_OK | X_OK) != 0)
    throw Refused("the out folder " + out_folder + " is not writable");
  std::vector<std::string> kept;
  std::map<std::pair<dev_t, ino_t>, std::string> seen;  // an existing input's identity, and its name
  std::map<std::string, std::string> writers;         // an output's name, and the input writing it
  for (const std::string& in : inputs) {
    const auto identity = IdentityOf(in);
    // A second path to a file already seen is dropped here, before it could count as a clash with
    // the first. An input without an identity is kept.
    if (identity && !seen.emplace(*identity, in).second) continue;
    const std::string out = folder + NameOf(in);
    CheckTransparency(rotation.background, out);
    CheckSaveChoices(rotation.save, out);
    // Inputs a/x.png and b/x.png both map to x.png in the out folder, where the later would
    // overwrite the earlier.
    if (const auto [at, fresh] = writers.emplace(out, in); !fresh)
      throw Refused(at->second + " and " + in + " would both write " + out);
    kept.push_back(in);
  }
  // This waits for the loop to end because an output may be an input listed further on, so the map
  // of identities must be complete. Comparing identities also catches a link in the out folder
  // that leads to an input.
  for (const auto& [out, in] : writers)
    if (const auto identity = IdentityOf(out); identity && seen.count(*identity))
      throw Refused(out + " would replace the input " + seen[*identity]);
  return kept;
}

}  // namespace

double AngleOf(const Rotation& rotation) {
  double angle = 0;
  // A text such as 1,5 fails the first reading and gives 1.5 in the second; if that fails too, its
  // error leaves the function.
  try {
    angle = base::ParseReal(rotation.angle_text, ".");
  } catch (const EConvertError&) {
    angle = base::ParseReal(rotation.angle_text, ",");
  }
  imaging::CheckAngle(angle);
  return angle;
}

imaging::Picture LoadInput(const std::string& file_name) {
  imaging::Picture picture = imaging::LoadPicture(file_name);
  if (picture.Width() == 0 || picture.Height() == 0)
    throw EInvalidGraphic(base::FormatMessage(base::kEmptyInput, file_name));
  return picture;
}

std::string PrintedError(const std::exception& e) {
  std::string text = base::ErrorBoxText(base::MessageOf(e));
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  text += "\n";
  if (const std::string file = base::FileOf(e); !file.empty()) text += file + "\n";
  return text;
}

void RotateFile(const std::string& in, const std::string& out, const Rotation& rotation,
                const imaging::MetafileRenderer& draw) {
  CheckTransparency(rotation.background, out);
  CheckSaveChoices(rotation.save, out);
  Turn(in, out, rotation, draw, 0, nullptr);
}

int RotateFiles(const std::vector<std::string>& listed, const std::string& out_folder, const Rotation& rotation,
                const imaging::MetafileRenderer& draw) {
  AngleOf(rotation);  // one error, not one a file
  // An empty folder name stays empty so that CheckedInputs refuses it; with a slash added it would
  // mean the root folder.
  const std::string folder = out_folder.empty() || out_folder.back() == '/' ? out_folder : out_folder + "/";
  const std::vector<std::string> inputs = CheckedInputs(listed, out_folder, folder, rotation);
  // Each thread writes just the slots of the files it took, so no lock is needed; an empty slot
  // means success.
  std::vector<std::string> reports(inputs.size());
  // Catching here keeps one file's failure from ending the loop that took it, and with it the
  // files still waiting.
  const auto turn = [&](size_t i, int threads, imaging::Snapshot* snapshot) {
    try {
      Turn(inputs[i], folder + NameOf(inputs[i]), rotation, draw, threads, snapshot);
    } catch (const std::exception& e) {
      reports[i] = inputs[i] + ": " + PrintedError(e);
    }
  };
  // Metafiles are drawn through Qt, which wants its one thread: they go here.
  std::vector<size_t> spread, here;
  for (size_t i = 0; i < inputs.size(); ++i) (rotation.trace || imaging::IsMetafileName(inputs[i]) ? here : spread).push_back(i);
  if (!spread.empty()) {
    const int members = base::CrewFor(static_cast<std::int64_t>(spread.size()));
    // One snapshot for each member, passed again with every file that member takes; no two members
    // use the same one.
    std::vector<imaging::Snapshot> snapshots(static_cast<size_t>(members));
    std::atomic<size_t> next{0};
    base::WorkCrew crew(members);
    crew.Run([&](int member) {
      // The increment hands out each index once: with 3 files and 2 members the counter gives 0, 1
      // and 2, then 3 and 4, at which both stop. The files already run side by side, so each is
      // turned with one thread.
      for (size_t k; (k = next++) < spread.size();) turn(spread[k], 1, &snapshots[static_cast<size_t>(member)]);
    });
  }
  for (size_t i : here) turn(i, 0, nullptr);
  int failed = 0;
  for (const std::string& r : reports)
    if (!r.empty()) {
      std::cerr << r;
      ++failed;
    }
  return failed;
}

}  // namespace cli
