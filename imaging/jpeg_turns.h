// JPEG files turned by whole quarter turns in their DCT coefficients, as
// photo tools do: nothing of the picture is lost, and no time goes into
// decoding and encoding it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imaging/codecs/encoding.h"
#include "imaging/rotation/rotate_image.h"

namespace imaging {

// The quarter turns (0 to 3, clockwise on screen) that turning a width x
// height picture by `degrees` about its centre with `options` comes to, where
// the turn moves every pixel whole: smooth or sharp spreading, by a whole
// number of quarter turns, onto a canvas that holds exactly the turned
// picture. None otherwise: the exact rule stays the rule at every angle.
std::optional<int> WholeQuarterTurns(double degrees, int width, int height, const RotateOptions& options);

// The JPEG `file`, shown upright as its orientation says, turned clockwise by
// `quarter_turns`, as a new JPEG file whose coefficients are the old ones
// moved: the pixels libjpeg-turbo's own transform gives, and the metadata as
// any save writes it (orientation 1, its size updated, stripped if asked).
// None where that cannot be done without loss or change: edge blocks the turn
// would cut, a quality asked for that is not the file's own, CMYK, a file the
// headers refuse, or no transform module (the caller then decodes and encodes).
std::optional<std::vector<std::uint8_t>> TurnJpegLosslessly(const std::vector<std::uint8_t>& file, int quarter_turns,
                                                           const codecs::SaveChoices& choices);

// Turns the JPEG file `in` into the JPEG file `out` so, where the names, the
// turn and the file allow it; false where the caller turns it as any picture.
// Throws as SavePicture does once the new file is made.
bool TurnJpegFileLosslessly(const std::string& in, const std::string& out, double degrees,
                            const RotateOptions& options, const codecs::SaveChoices& choices);

}  // namespace imaging
