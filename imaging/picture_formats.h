// The file formats pictures are read from and written to, one entry each: the
// only list of them. Loading, saving, the dialogs' file types and the
// command line's help all read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/codecs/byte_sink.h"
#include "imaging/codecs/encoding.h"
#include "imaging/codecs/probe.h"
#include "imaging/picture.h"

namespace imaging {

// A picture for a preview, perhaps decoded smaller than it is, and the size
// the picture has.
struct PicturePreview {
  Picture picture;
  int width = 0, height = 0;
};

enum FormatTrait : unsigned {
  // Its writer's bytes go to the file as they are made.
  kStreams = 1u << 0,
  // Its pictures are drawings (metafiles), made into pixels by Qt on its thread.
  kDrawn = 1u << 1,
  // A picture with alpha keeps it there.
  kHoldsAlpha = 1u << 2,
  // The empty bitmap is a file of no bytes, which reads back as one.
  kHoldsEmpty = 1u << 3,
  // It compresses with loss, at a quality of 1 to 100.
  kHasQuality = 1u << 4,
  // It also compresses without loss.
  kHasLossless = 1u << 5,
  // A file of it turns by quarter turns without decoding (jpeg_turns.h).
  kTurnsLosslessly = 1u << 6,
  // Its probe reads its headers from a file's first MiB when they lie there.
  kProbesFromHead = 1u << 7,
};

struct PictureFormat {
  // Its name in the dialogs' list of file types.
  std::string_view description;
  // Lower case, without the dot; the first is the one a type's name shows first.
  std::vector<std::string_view> extensions;
  // Whether a file's first bytes are this format's.
  bool (*recognise)(const std::uint8_t* head, size_t head_size);
  // Throws when a file's first bytes (up to a MiB) and size cannot be a
  // picture of this format, before the rest is read.
  void (*check_size)(const std::uint8_t* head, size_t head_size, std::uint64_t file_size);
  Picture (*read)(const FileBytes& file);
  // Writes `picture` (a metafile drawn by `render`); throws when the format
  // cannot hold it. A streaming writer's bytes go to the file as they come;
  // another's are all made before the file is touched.
  void (*write)(const Picture& picture, const MetafileRenderer& render, const codecs::SaveChoices& choices,
                codecs::ByteSink& sink);
  // FormatTrait bits.
  unsigned traits;
  // Where the format decodes smaller for less work: a picture whose longer
  // side is at least `longest_side`. Null: read whole.
  PicturePreview (*read_preview)(const FileBytes& file, int longest_side);
  // What its headers say, read without decoding (`info`). Null: the picture
  // is read whole, as its reader is quick.
  codecs::Probe (*probe)(const FileBytes& file) = nullptr;

  bool Has(FormatTrait trait) const { return (traits & trait) != 0; }
};

// The characters after the name's last ".", or empty when a "/", "\" or ":"
// follows that dot or there is none.
std::string FileExtension(std::string_view file_name);

// Every format, in the dialogs' order.
const std::vector<PictureFormat>& PictureFormats();

// The format a file name's extension (any case) names, or null.
const PictureFormat* FormatOfName(std::string_view file_name);

// The format whose first bytes a file has: `named` when they are its own,
// else the first format recognising them, else `named` (whose reader says
// what is wrong).
const PictureFormat& FormatOfContent(const std::uint8_t* head, size_t head_size, const PictureFormat& named);

// ".bmp, .ico, ... or .jpeg": every extension, or those of the formats with
// all the traits of `traits` (FormatTrait bits), for messages and help.
std::string ExtensionList(unsigned traits = 0);

}  // namespace imaging
