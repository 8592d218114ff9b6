// Small files that claim huge pictures, made here byte by byte: each is
// refused from its headers with a message a person reads, before memory or
// time goes to a picture that is not there.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "imaging/picture_files.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Append(Bytes& out, const std::string& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
void Big16(Bytes& out, unsigned v) { out.insert(out.end(), {std::uint8_t(v >> 8), std::uint8_t(v)}); }
void Little(Bytes& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A JPEG of tables, a 65500 x 65500 frame header and a scan header, no data.
Bytes HugeJpeg() {
  Bytes out = {0xFF, 0xD8, 0xFF, 0xDB};
  Big16(out, 67);
  out.push_back(0);
  out.insert(out.end(), 64, 1);
  out.insert(out.end(), {0xFF, 0xC0});
  Big16(out, 17);
  out.push_back(8);
  Big16(out, 65500);
  Big16(out, 65500);
  out.insert(out.end(), {3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0, 0xFF, 0xDA});
  Big16(out, 12);
  out.insert(out.end(), {3, 1, 0, 2, 0, 3, 0, 0, 63, 0, 0xFF, 0xD9});
  return out;
}

// A GIF screen of 65535 x 65535 and nothing on it.
Bytes HugeGif() {
  Bytes out;
  Append(out, "GIF89a");
  out.insert(out.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, ';'});
  return out;
}

// A JPEG XL codestream whose size header says 60000 x 60000, its metadata all
// defaults; bits go in least significant first.
Bytes HugeJxl() {
  std::vector<int> bits;
  const auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bits.push_back(static_cast<int>((v >> i) & 1));
  };
  put(0xFF, 8), put(0x0A, 8);
  put(0, 1);                    // not small
  put(2, 2), put(60000 - 1, 18);  // height, in the 18-bit form
  put(0, 3);                    // no ratio: the width follows
  put(2, 2), put(60000 - 1, 18);
  put(1, 1);  // metadata: all defaults
  Bytes out((bits.size() + 7) / 8 + 16, 0);
  for (size_t i = 0; i < bits.size(); ++i) out[i / 8] |= static_cast<std::uint8_t>(bits[i] << (i % 8));
  return out;
}

// A HEIC whose image spatial extent says 60000 x 60000 over a 64 x 64 picture.
Bytes HugeHeic() {
  Bytes out = testing_support::ReadFile(testing_support::DataPath("heif/made-tile.heic"));
  const std::string text(out.begin(), out.end());
  const size_t ispe = text.find("ispe");
  EXPECT_NE(ispe, std::string::npos);
  for (const size_t at : {ispe + 8, ispe + 12}) {
    out[at] = 0, out[at + 1] = 0, out[at + 2] = 0xEA, out[at + 3] = 0x60;
  }
  return out;
}

// A TIFF of 16000 x 16000 in one uncompressed strip, bottom row first, with
// 100 bytes where 768 MB should be.
Bytes ForgedTiff() {
  Bytes out;
  Append(out, std::string("II*\0", 4));
  Little(out, 108, 4);
  out.insert(out.end(), 100, 0);
  const std::uint32_t entries[][3] = {{256, 4, 16000}, {257, 4, 16000}, {258, 3, 8},   {259, 3, 1},
                                      {262, 3, 2},     {273, 4, 8},     {274, 3, 4},   {277, 3, 3},
                                      {278, 4, 16000}, {279, 4, 100}};
  Little(out, 10, 2);
  for (const auto& e : entries) {
    Little(out, e[0], 2), Little(out, e[1], 2), Little(out, 1, 4), Little(out, e[2], 4);
  }
  Little(out, 0, 4);
  return out;
}

TEST(HostileFiles, HugeClaimsAreRefusedFromTheHeaders) {
  const std::string cap32 = "povorot opens pictures up to 268 million pixels";
  const struct {
    const char* name;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"huge.jpg", HugeJpeg(), "The picture is 65500 x 65500 pixels; povorot opens pictures up to 357 million pixels"},
      {"huge.gif", HugeGif(), "The picture is 65535 x 65535 pixels; " + cap32},
      {"huge.jxl", HugeJxl(), "The picture is 60000 x 60000 pixels; " + cap32},
      {"huge.heic", HugeHeic(), "The picture is 60000 x 60000 pixels; " + cap32},
      {"bottom-up.tif", ForgedTiff(), "TIFF image is not valid"},
  };
  testing_support::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    testing_support::WriteFile(path, std::string(c.bytes.begin(), c.bytes.end()));
    try {
      imaging::LoadPicture(path);
      ADD_FAILURE() << "read";
    } catch (const base::Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
