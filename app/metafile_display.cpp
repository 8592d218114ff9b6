#include "app/metafile_display.h"

imaging::MetafileRenderer MetafileRenderer() { return {}; }
