// Loading and saving pictures by file name: the name's extension chooses the
// format (see picture_formats.h), a file's content where it is another's.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "imaging/picture.h"
#include "imaging/picture_formats.h"

namespace imaging {

// Whether the name's extension (any case) is that of a metafile, .emf or .wmf.
bool IsMetafileName(std::string_view file_name);

// Reads the file into a new picture, by the format its extension names or,
// where its first bytes are another known format's (a PNG named .jpg), by
// that one. Throws "Unknown picture file extension (.%s)" (EInvalidGraphic),
// "Cannot open file %s" (EFOpenError) or the reader's error; the caller's
// picture is untouched on any error.
Picture LoadPicture(const std::string& file_name);

// What the headers of a file of a format that can say it (picture_formats.h's
// probe) say, without decoding it, with the format found by content; none for
// the formats whose pictures are read whole. Throws as LoadPicture does.
struct FileProbe {
  const PictureFormat* format = nullptr;
  codecs::Probe probe;
};
std::optional<FileProbe> ProbePictureFile(const std::string& file_name);

// The same for a preview: decoded smaller where the format can (a JPEG at up
// to 1/8 of each side, its longer side still at least `longest_side`), with
// the size the whole picture has.
PicturePreview LoadPreview(const std::string& file_name, int longest_side);

// The bytes a picture is written as under `file_name` (empty for no picture and
// for the empty bitmap as .bmp). The name's extension (any case) names the
// format in the table of formats (picture_formats.h): the raster formats
// write a bitmap, or an icon's or a metafile's drawing over white; .ico keeps
// an icon's bytes and writes anything else as a one-entry 32-bit icon,
// refused above 256 x 256; .wmf keeps a Windows metafile's bytes and writes
// anything else drawn into a placeable metafile; .emf keeps a metafile's
// bytes and refuses other pictures. Any other extension, or none, is refused
// (EInvalidOperation, naming the extensions pictures are saved under).
// Metafiles are drawn by `render_metafile`. A bitmap with alpha saved in a
// format without it is laid over the choices' background (FlattenedOnto), so
// that what transparency hid never shows. The empty bitmap is refused
// (EInvalidOperation) in any format but BMP. What the picture's file carried
// goes into the new one (upright, its size updated) unless the choices strip
// it; their quality and losslessness apply to the formats that have them.
using codecs::SaveChoices;
std::vector<std::uint8_t> EncodePicture(const Picture& picture, std::string_view file_name,
                                        const MetafileRenderer& render_metafile = {},
                                        const SaveChoices& choices = {});

// Writes the picture as EncodePicture says; no picture writes nothing and
// makes no file. Throws as EncodePicture does (before the file is touched),
// "Cannot create file %s" (EFCreateError) or "Stream write error"
// (EWriteError); the file as it was before stays whole on any error.
void SavePicture(const Picture& picture, const std::string& file_name,
                 const MetafileRenderer& render_metafile = {}, const SaveChoices& choices = {});

// Looks at a file's first bytes (up to a MiB) and its size, and throws when
// they cannot be a picture of its kind.
using HeadCheck = std::function<void(const std::uint8_t* head, size_t head_size, std::uint64_t file_size)>;

// Reads a whole regular file; "Cannot open file %s" when it cannot. A file
// larger than its head is read on only after `check` has passed the head.
std::vector<std::uint8_t> ReadWholeFile(const std::string& file_name, const HeadCheck& check = {});

}  // namespace imaging
