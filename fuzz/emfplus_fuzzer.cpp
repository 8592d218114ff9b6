// The EMF+ walk and player: an enhanced metafile drawn from its EMF+ records,
// or any other bytes taken as EMF+ records inside one comment of a small EMF.
#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "imaging/codecs/metafile_reader.h"
#include "metafile/metafile_drawing.h"

namespace {

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A 96 x 96 EMF at 96 dpi: its header, one comment carrying `records`, its end.
std::vector<std::uint8_t> Wrapped(const std::uint8_t* records, size_t size) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t v : {1u, 88u, 0u, 0u, 95u, 95u, 0u, 0u, 2540u, 2540u, 0x464D4520u, 0x10000u, 0u, 3u, 16u, 0u,
                          0u, 0u, 960u, 960u, 254u, 254u})
    Put32(out, v);
  const auto padded = static_cast<std::uint32_t>((size + 3) / 4 * 4);
  for (std::uint32_t v : {70u, 16 + padded, 4 + padded, 0x2B464D45u}) Put32(out, v);
  out.insert(out.end(), records, records + size);
  out.resize(out.size() + (padded - size), 0);
  for (std::uint32_t v : {14u, 20u, 0u, 16u, 20u}) Put32(out, v);
  const auto total = static_cast<std::uint32_t>(out.size());
  std::memcpy(out.data() + 48, &total, 4);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication application(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const bool whole_file = size > 44 && data[0] == 1 && std::memcmp(data + 40, " EMF", 4) == 0;
  auto file = std::make_shared<const std::vector<std::uint8_t>>(whole_file ? std::vector<std::uint8_t>(data, data + size)
                                                                           : Wrapped(data, size));
  try {
    imaging::Metafile m = imaging::codecs::ReadMetafile(file);
    m.emf_plus = true;
    metafile::DrawMetafile(m, std::min(m.width, 96), std::min(m.height, 96));
  } catch (const base::Error&) {
  }
  return 0;
}
