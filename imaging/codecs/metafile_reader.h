// Recognises enhanced and placeable Windows metafiles and checks their record
// structure; drawing them is the metafile player's job.
#pragma once

#include "imaging/codecs/metafile_format.h"
#include "imaging/picture.h"

namespace imaging::codecs {

// Whether the first bytes are those of an enhanced or a placeable Windows
// metafile.
bool IsMetafile(const std::uint8_t* data, size_t size);

// Throws EInvalidGraphic "Metafile is not valid" for what is neither, or whose
// records do not walk to an end-of-file record inside the file; EReadError
// "Stream read error" when the file is shorter than its header states.
Metafile ReadMetafile(const FileBytes& file);

// What an enhanced metafile holds: EMF+ records, and plain EMF records that
// draw outside the places where EMF+ hands the drawing to them (after a GetDC
// record, until the next EMF+ record).
struct EmfPlusContent {
  bool has_emf_plus = false;
  bool emf_draws = false;
};
EmfPlusContent ScanEmfPlus(const std::uint8_t* file, size_t size);

// Refuses, from the file's first bytes, a metafile of far more bytes than its
// header states. Throws as ReadMetafile does.
void CheckMetafileFileSize(const std::uint8_t* head, size_t head_size, std::uint64_t file_size);

}  // namespace imaging::codecs
