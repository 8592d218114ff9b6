// Loading and saving pictures by file name: the reader and the writer are chosen
// by the name's extension.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "imaging/picture.h"

namespace imaging {

// The characters after the name's last ".", or empty when a "/", "\" or ":"
// follows that dot or there is none.
std::string FileExtension(std::string_view file_name);

// Whether the name's extension (any case) is that of a metafile, .emf or .wmf.
bool IsMetafileName(std::string_view file_name);

// Reads the file into a new picture. Throws "Unknown picture file extension
// (.%s)" (EInvalidGraphic), "Cannot open file %s" (EFOpenError) or the reader's
// error; the caller's picture is untouched on any error.
Picture LoadPicture(const std::string& file_name);

// The bytes a picture is written as under `file_name` (empty for no picture and
// for the empty bitmap). The name's extension (any case) decides the kind:
// .bmp, .png, .jpg and .jpeg write a bitmap, or an icon's or a metafile's drawing
// over white; .ico keeps an icon's bytes and writes a bitmap (or a drawing) as a
// one-entry 32-bit icon, refused above 256 x 256; .wmf keeps a Windows
// metafile's bytes and writes anything else drawn into a placeable metafile;
// .emf keeps a metafile's bytes and refuses other pictures. Any other
// extension, or none, writes the picture's own kind. Metafiles are drawn by
// `render_metafile`.
std::vector<std::uint8_t> EncodePicture(const Picture& picture, std::string_view file_name,
                                        const MetafileRenderer& render_metafile = {});

// Writes the picture; no picture writes nothing and makes no file. Throws "Cannot
// create file %s" (EFCreateError) or "Stream write error" (EWriteError), or the
// encoder's error; the file as it was before stays whole on any error.
void SavePicture(const Picture& picture, const std::string& file_name,
                 const MetafileRenderer& render_metafile = {});

// Looks at a file's first bytes (up to a MiB) and its size, and throws when
// they cannot be a picture of its kind.
using HeadCheck = std::function<void(const std::uint8_t* head, size_t head_size, std::uint64_t file_size)>;

// Reads a whole regular file; "Cannot open file %s" when it cannot. A file
// larger than its head is read on only after `check` has passed the head.
std::vector<std::uint8_t> ReadWholeFile(const std::string& file_name, const HeadCheck& check = {});

}  // namespace imaging
