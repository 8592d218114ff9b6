// Drawing each sample metafile at its own size; a file with EMF+ records also
// drawn from them, beside its EMF drawing.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "imaging/codecs/metafile_reader.h"
#include "metafile/metafile_drawing.h"

namespace {

void BM_DrawMetafile(benchmark::State& state, const std::string& path, bool emf_plus) {
  std::ifstream in(path, std::ios::binary);
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                  std::istreambuf_iterator<char>());
  // Loading and parsing come before the loop, so the timing covers drawing alone.
  imaging::Metafile m = imaging::codecs::ReadMetafile(bytes);
  // This replaces whatever the reader set, which lets the same file be timed once from its EMF
  // records and once from its EMF+ ones.
  m.emf_plus = emf_plus;
  for (auto _ : state) benchmark::DoNotOptimize(metafile::DrawMetafile(m, m.width, m.height));
  state.SetLabel(std::to_string(m.width) + "x" + std::to_string(m.height));
}

}  // namespace

int main(int argc, char** argv) {
  // The final 0 keeps a platform already set in the environment. The call has to come before the
  // application object, which picks its platform plugin while it is constructed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication application(argc, argv);
  const std::filesystem::path folder = std::filesystem::path(POVOROT_SAMPLES) / "metafiles";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const auto ext = entry.path().extension();
    if (ext != ".emf" && ext != ".wmf") continue;
    try {
      std::ifstream in(entry.path(), std::ios::binary);
      auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                      std::istreambuf_iterator<char>());
      // A trial read whose result is dropped: a file that makes it throw is never registered, as
      // BM_DrawMetafile has no handler of its own.
      imaging::codecs::ReadMetafile(bytes);
      names.push_back(entry.path().string());
    } catch (const std::exception&) {
    }
  }
  // Directory iteration has no specified order, so sorting keeps the benchmarks in the same
  // sequence from run to run.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    const std::string file = std::filesystem::path(name).filename().string();
    // Registering only stores the function with its path and flag; nothing is drawn until
    // RunSpecifiedBenchmarks.
    benchmark::RegisterBenchmark(("BM_DrawMetafile/" + file).c_str(), BM_DrawMetafile, name, false)
        ->Unit(benchmark::kMillisecond);
    std::ifstream in(name, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (imaging::codecs::ScanEmfPlus(bytes.data(), bytes.size()).has_emf_plus)
      benchmark::RegisterBenchmark(("BM_DrawMetafile/" + file + "/emfplus").c_str(), BM_DrawMetafile, name, true)
          ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
