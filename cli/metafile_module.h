// Draws metafiles for the command-line tool through the module loaded on
// demand, so that commands which draw none never load Qt.
#pragma once

#include <string>

#include "imaging/picture.h"

namespace cli {

// A renderer that loads the module at its first use (imaging::ModuleSymbol
// says where from). Throws EOSError for a drawing that cannot be had,
// EInvalidOperation when the module cannot be loaded.
imaging::MetafileRenderer ModuleMetafileRenderer();

}  // namespace cli
