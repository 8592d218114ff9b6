// How the window draws metafiles, for the panes and for saving an enhanced
// metafile as a Windows metafile.
#pragma once

#include "imaging/picture_files.h"

// Draws a metafile at its pixel size over white.
imaging::MetafileRenderer MetafileRenderer();
