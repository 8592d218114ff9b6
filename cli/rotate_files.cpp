#include "cli/rotate_files.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iostream>
#include <thread>

#include "base/error_text.h"
#include "base/numbers.h"
#include "base/work_crew.h"
#include "imaging/picture_files.h"

namespace cli {
namespace {

void Turn(const std::string& in, const std::string& out, const Rotation& rotation,
          const imaging::MetafileRenderer& draw, int threads, imaging::Snapshot* snapshot) {
  // The order of the window's rotate command: source, centre, angle, destination.
  imaging::Picture source = imaging::LoadPicture(in);
  imaging::Bitmap& left = source.AsRaster(draw);
  const std::int32_t cx = left.Width() / 2, cy = left.Height() / 2;
  const double angle = base::ParseReal(rotation.angle_text, rotation.decimal_separator);
  imaging::Picture result{imaging::Bitmap()};
  imaging::RotateOptions options;
  options.log_file_name = rotation.log_file_name;
  options.trace = rotation.trace;
  options.decimal_separator = rotation.decimal_separator;
  options.threads = threads;
  options.snapshot = snapshot;
  options.canvas = rotation.canvas;
  options.background = rotation.background;
  options.spreading = rotation.spreading;
  // The source is not needed once copied: it makes room for the result.
  imaging::RotateImage(std::move(left), result.AsRaster(), angle, cx, cy, options);
  imaging::SavePicture(result, out);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The error as the single-file command prints it, after the file's name.
std::string Report(const std::string& in, const std::exception& e) {
  std::string text = in + ": " + base::ErrorBoxText(base::MessageOf(e)) + "\n";
  if (const std::string file = base::FileOf(e); !file.empty()) text += file + "\n";
  return text;
}

}  // namespace

void RotateFile(const std::string& in, const std::string& out, const Rotation& rotation,
                const imaging::MetafileRenderer& draw) {
  Turn(in, out, rotation, draw, 0, nullptr);
}

int RotateFiles(const std::vector<std::string>& inputs, const std::string& out_folder, const Rotation& rotation,
                const imaging::MetafileRenderer& draw) {
  base::ParseReal(rotation.angle_text, rotation.decimal_separator);  // one error, not one a file
  const std::string folder = out_folder.empty() || out_folder.back() == '/' ? out_folder : out_folder + "/";
  std::vector<std::string> reports(inputs.size());
  const auto turn = [&](size_t i, int threads, imaging::Snapshot* snapshot) {
    try {
      Turn(inputs[i], folder + NameOf(inputs[i]), rotation, draw, threads, snapshot);
    } catch (const std::exception& e) {
      reports[i] = Report(inputs[i], e);
    }
  };
  // Metafiles are drawn through Qt, which wants its one thread: they go here.
  std::vector<size_t> spread, here;
  for (size_t i = 0; i < inputs.size(); ++i) (rotation.trace || imaging::IsMetafileName(inputs[i]) ? here : spread).push_back(i);
  if (!spread.empty()) {
    const int members = base::CrewFor(static_cast<std::int64_t>(spread.size()));
    std::vector<imaging::Snapshot> snapshots(static_cast<size_t>(members));
    std::atomic<size_t> next{0};
    base::WorkCrew crew(members);
    crew.Run([&](int member) {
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
