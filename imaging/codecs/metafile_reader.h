// Recognises enhanced and placeable Windows metafiles and checks their record
// structure; drawing them is the metafile player's job.
#pragma once

#include "imaging/picture.h"

namespace imaging::codecs {

inline constexpr std::uint32_t EMR_HEADER = 1;
inline constexpr std::uint32_t EMR_EOF = 14;
inline constexpr std::uint32_t ENHMETA_SIGNATURE = 0x464D4520;  // " EMF"
inline constexpr std::uint32_t META_PLACEABLE_KEY = 0x9AC6CDD7;
inline constexpr size_t META_PLACEABLE_SIZE = 22;
inline constexpr size_t METAHEADER_SIZE = 18;

// Throws EInvalidGraphic "Metafile is not valid" for what is neither, or whose
// records do not walk to an end-of-file record inside the file; EReadError
// "Stream read error" when the file is shorter than its header states.
Metafile ReadMetafile(const FileBytes& file);

}  // namespace imaging::codecs
