// The one entry point of the metafile drawing module that the command-line tool
// loads on demand (dlopen), so that its other commands never load Qt.
#pragma once

#include <cstddef>

extern "C" {

// The module's file name, looked up beside the executable and in the install's
// library folder.
#define POVOROT_METAFILE_MODULE "povorot-metafile.so"
#define POVOROT_RENDER_SYMBOL "povorot_draw_metafile_rgb32"

// What `kind` says of the file.
#define POVOROT_METAFILE_ENHANCED 1
#define POVOROT_METAFILE_EMF_PLUS 2  // draw a dual file's EMF+ records

// Draws the metafile in `file` (`kind` as above; 0 is a Windows metafile) at
// `width` x `height` pixels over white into `rows`: 32-bit pixels as bytes B,
// G, R, 255, top row first, `stride` bytes apart. Returns 0, or an errno value.
typedef int (*PovorotRenderMetafile)(const unsigned char* file, size_t size, int kind, int width, int height,
                                     unsigned char* rows, size_t stride);
}
