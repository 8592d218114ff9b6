// A JPEG photo turned by the exact rule into a JPEG file while it is decoded:
// each band of source rows is spread as it arrives and each band of
// destination rows encoded once nothing more reaches it, decoding, turning
// and encoding at once on every core. Only the turned picture is held, not
// the source and its copy beside it.
#pragma once

#include <string>

#include "imaging/codecs/encoding.h"
#include "imaging/rotation/rotate_image.h"

namespace imaging {

// Turns the JPEG file `in` by `degrees` about its centre (half its width and
// height, as the command line's rotate takes it) into the JPEG file `out`,
// with `options`' canvas and cores, byte for byte the file that loading it,
// RotateImage and SavePicture make. False, having touched nothing, where it
// does not apply and the caller turns the picture as any other: names or
// content of another format, an input file that is not read cleanly up to
// its rows, an output that exists and is not a regular file, a trace, a
// caller looking in, smooth or sharp spreading, a background, a grey, CMYK
// or EXIF-turned picture, a whole quarter turn (the rule's trig in full, which
// the column walk shares between rows), or a turn that TurnOf refuses.
// Throws what loading and saving throw once decoding has begun; the old
// file stays whole.
bool TurnJpegFileInBands(const std::string& in, const std::string& out, double degrees, const RotateOptions& options,
                         const codecs::SaveChoices& choices);

}  // namespace imaging
