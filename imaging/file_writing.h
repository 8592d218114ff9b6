// Writing a whole file so that no failure costs the file that was there.
#pragma once

#include <functional>
#include <string>

#include "imaging/codecs/byte_sink.h"

namespace imaging {

using ContentWriter = std::function<void(codecs::ByteSink&)>;

// Gives the file `name` the bytes `write` puts into its sink; they go to disk
// as they come. A regular file is replaced whole: the content goes into a new
// file beside it (unnamed where the filesystem allows, so a killed process
// leaves nothing behind), which takes the old one's permissions and then its
// name. Where no new file can be made or renamed there (a folder the user may
// not write, another user's file in a sticky folder), the file is rewritten in
// place, with room reserved first and its old bytes put back on failure. A
// symbolic link stays a link, also a dangling one, whose target is created. A
// character device is written; a pipe only when it has a reader.
//
// Throws "Cannot create file %s" (EFCreateError) when the file cannot be made
// or the user may not write an existing one, "Stream write error" (EWriteError)
// when writing fails, or what `write` throws; the old file is as it was after
// any of them.
void WriteFileSafely(const std::string& name, const ContentWriter& write);

}  // namespace imaging
