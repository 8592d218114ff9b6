/*
 * Gathers what the program can do with each picture format in one table of function pointers, and
 * finds the right row of it by file name or by content. FormatOfName picks a row by extension,
 * FormatOfContent may replace it after looking at the first bytes, and the caller then works
 * through the row's pointers. The templates and small wrappers give codecs with differing
 * signatures the table's common ones, and their template arguments carry what a plain function
 * pointer cannot. The table is built at its first use and not changed afterwards, so pointers and
 * references to its rows stay good.
 */
#include "imaging/picture_formats.h"

#include <cstring>

#include "base/errors.h"
#include "base/messages.h"
#include "imaging/codec_modules.h"
#include "imaging/codecs/bmp_reader.h"
#include "imaging/codecs/bmp_writer.h"
#include "imaging/codecs/ico_reader.h"
#include "imaging/codecs/ico_writer.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/metafile_reader.h"
#include "imaging/codecs/metafile_writer.h"
#include "imaging/codecs/png_codec.h"
#include "imaging/codecs/signatures.h"
#include "imaging/render.h"

namespace imaging {
namespace {

// The size is compared first, so memcmp never reads past a short head. The count is passed along
// because a signature may hold zero bytes, where a string's length would end too early.
bool StartsWith(const std::uint8_t* head, size_t size, const char* bytes, size_t count) {
  return size >= count && std::memcmp(head, bytes, count) == 0;
}

bool IsBmp(const std::uint8_t* head, size_t size) { return StartsWith(head, size, "BM", 2); }
// A zero word, then the type word 1 in little-endian order. A cursor file has type 2 there and
// does not match.
bool IsIco(const std::uint8_t* head, size_t size) { return StartsWith(head, size, "\0\0\1\0", 4); }
// The start-of-image marker FF D8 and the FF that begins the next marker; that marker's second
// byte varies, so it is left out.
bool IsJpeg(const std::uint8_t* head, size_t size) { return StartsWith(head, size, "\xFF\xD8\xFF", 3); }

// A picture as pixels for a raster format: a bitmap itself, anything else its
// drawing, kept in `drawn`.
const Bitmap& AsPixels(const Picture& picture, const MetafileRenderer& render, Bitmap& drawn) {
  // The result refers to the picture's own bitmap without a copy, or to `drawn`, so both must
  // outlive its use.
  if (const Bitmap* b = picture.AsBitmap()) return *b;
  // The drawing's size is tested at 24 bits per pixel before rendering, so an oversized icon or
  // metafile fails here and not halfway through a drawing.
  if (!FitsPixelCap(picture.Width(), picture.Height(), 24)) base::ThrowOutOfMemory();
  drawn = RenderPicture(picture, render);
  return drawn;
}

// For writers whose whole file is already in memory: it reaches the sink in a single call.
void Put(codecs::ByteSink& sink, const std::vector<std::uint8_t>& bytes) { sink.Write(bytes.data(), bytes.size()); }

// A raster format's writer for any picture, handed the metadata and
// settings its file takes.
template <void (*Write)(const Bitmap&, const codecs::Encoding&, codecs::ByteSink&)>
void WriteRaster(const Picture& picture, const MetafileRenderer& render, const codecs::SaveChoices& choices,
                 codecs::ByteSink& sink) {
  // Declared here because `pixels` may refer to it until Write returns.
  Bitmap drawn;
  const Bitmap& pixels = AsPixels(picture, render, drawn);
  // The encoding is worked out from the pixels being written, so for an icon or a metafile it
  // comes from the drawing.
  Write(pixels, codecs::EncodingOf(pixels, choices), sink);
}

// A read bitmap with what its file said: where the format has no field of
// its own for the resolution (HEIF, WebP, JPEG XL), or left it out, the
// camera data's.
Picture Finished(Bitmap bitmap) {
  // This fills in the bitmap's facts, so it comes before the bitmap is moved into the picture.
  codecs::TakeResolutionFromExif(bitmap.facts);
  return Picture(std::move(bitmap));
}

// A reader of a file's bytes, with the pixel cap.
template <Bitmap (*Read)(const std::uint8_t*, size_t, std::uint64_t)>
Picture ReadBytes(const FileBytes& file) {
  return Finished(Read(file->data(), file->size(), kMaxPixelBytes));
}

// An icon keeps its bytes; anything else becomes a one-entry 32-bit icon.
void WriteIcoPicture(const Picture& picture, const MetafileRenderer& render, const codecs::SaveChoices&,
                     codecs::ByteSink& sink) {
  // Returns ahead of the size test, so an icon that was read is written back whatever its size.
  if (const Icon* icon = picture.AsIcon()) return Put(sink, *icon->file);
  // Tested before AsPixels, so nothing is drawn for a picture that will be refused. One long side
  // is enough: with a limit of 256, a 300 x 10 picture is refused.
  if (picture.Width() > codecs::kMaxIconSide || picture.Height() > codecs::kMaxIconSide)
    throw EInvalidOperation(std::string(base::kIconTooLarge));
  Bitmap drawn;
  Put(sink, codecs::WriteIco(AsPixels(picture, render, drawn)));
}

// A Windows metafile keeps its bytes; anything else is drawn into a
// placeable one, refused before drawing when too large.
void WriteWmfPicture(const Picture& picture, const MetafileRenderer& render, const codecs::SaveChoices&,
                     codecs::ByteSink& sink) {
  const Metafile* metafile = picture.AsMetafile();
  // An enhanced metafile does not return here: like a bitmap or an icon it goes on to be drawn and
  // written as a placeable one.
  if (metafile != nullptr && !metafile->enhanced) return Put(sink, *metafile->file);
  if (picture.Width() > codecs::kMaxWmfSide || picture.Height() > codecs::kMaxWmfSide)
    throw EInvalidOperation(std::string(base::kWmfTooLarge));
  Bitmap drawn;
  Put(sink, codecs::WritePlaceableWmf(AsPixels(picture, render, drawn)));
}

// Only a metafile keeps its bytes here.
void WriteEmfPicture(const Picture& picture, const MetafileRenderer&, const codecs::SaveChoices&,
                     codecs::ByteSink& sink) {
  // `enhanced` is not looked at, so a Windows metafile's bytes go out unchanged too. The .emf and
  // .wmf rows share one recogniser and one reader, so the row for .emf takes such a file as its
  // own.
  if (const Metafile* metafile = picture.AsMetafile()) return Put(sink, *metafile->file);
  throw EInvalidOperation(std::string(base::kNotAMetafile));
}

// HEIF's two kinds, told apart by their brands.
template <codecs::HeifKind kKind>
bool IsHeifOf(const std::uint8_t* head, size_t size) {
  return codecs::IsHeif(head, size, kKind);
}

// A reader and a writer in a codec module, loaded at their first use.
template <const char* kModule, const char* kFormat>
Picture ReadInModule(const FileBytes& file) {
  // The module and the format are separate arguments because one module can serve several formats:
  // HEIF and AVIF both come from kHeifModule.
  return Finished(CodecOf(kModule, kFormat).read(file->data(), file->size(), kMaxPixelBytes));
}
template <const char* kModule, const char* kFormat>
codecs::Probe ProbeInModule(const FileBytes& file) {
  // Even reading only the headers goes through CodecOf and so needs the module.
  return CodecOf(kModule, kFormat).probe(file->data(), file->size());
}
template <codecs::Probe (*Probe)(const std::uint8_t*, size_t)>
codecs::Probe ProbeBytes(const FileBytes& file) {
  return Probe(file->data(), file->size());
}
// Turns a writer found at run time into a function known at compile time, which WriteRaster needs
// as its template argument. CodecOf is called only when this runs, after AsPixels has produced the
// pixels.
template <const char* kModule, const char* kFormat>
void WriteModuleBitmap(const Bitmap& bitmap, const codecs::Encoding& encoding, codecs::ByteSink& sink) {
  CodecOf(kModule, kFormat).write(bitmap, encoding, sink);
}
template <const char* kModule, const char* kFormat>
void WriteInModule(const Picture& picture, const MetafileRenderer& render, const codecs::SaveChoices& choices,
                   codecs::ByteSink& sink) {
  WriteRaster<WriteModuleBitmap<kModule, kFormat>>(picture, render, choices, sink);
}
// Named arrays, because a string literal cannot be a template argument while an array with static
// storage can. The same text is the row's description and the name given to CodecOf, so changing
// it changes both.
constexpr char kHeif[] = "HEIF", kAvif[] = "AVIF", kWebp[] = "WebP", kTiff[] = "TIFF", kGif[] = "GIF",
               kJxl[] = "JPEG XL";

// The libraries behind HEIF, AVIF, WebP, TIFF, GIF and JPEG XL read no further
// than the data they are given, within their own limits; the headers say
// nothing simple about the whole file's size (directories and boxes may lie
// anywhere, later frames follow the first).
void SizeLeftToTheLibrary(const std::uint8_t*, size_t, std::uint64_t) {}

// The BMP, icon and metafile readers take the FileBytes itself, not a pointer and a size, so they
// do not fit ReadBytes. Their pictures also skip the camera data step in Finished.
Picture ReadBmpFile(const FileBytes& file) { return Picture(codecs::ReadBmp(file)); }
Picture ReadIcoFile(const FileBytes& file) { return Picture(codecs::ReadIco(file)); }
Picture ReadMetafileFile(const FileBytes& file) { return Picture(codecs::ReadMetafile(file)); }
PicturePreview ReadJpegPreview(const FileBytes& file, int longest_side) {
  codecs::JpegPreview preview = codecs::ReadJpegPreview(file->data(), file->size(), longest_side);
  // The size comes from the codec's own fields, since the decoded bitmap may be smaller than the
  // whole picture.
  return {Picture(std::move(preview.bitmap)), preview.width, preview.height};
}

// Changes only A to Z, whatever the locale; other bytes, such as those of UTF-8 letters, stay as
// they are.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

// Keeps the case as written. "a.tar.gz" gives "gz", while "dir.d/file" gives nothing, because the
// text after its last dot holds a slash.
std::string FileExtension(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view tail = file_name.substr(dot + 1);
  if (tail.find_first_of("/\\:") != std::string_view::npos) return {};
  return std::string(tail);
}

const std::vector<PictureFormat>& PictureFormats() {
  // A row's order is description, extensions, recogniser, size check, reader, writer, traits,
  // preview, probe; a row that stops before the probe has a null one. The order of the rows
  // matters to FormatOfContent, which takes the first match: .emf and .wmf share a recogniser, so
  // a metafile under another format's name gets the .emf row.
  static const std::vector<PictureFormat> formats = {
      {"Bitmaps", {"bmp"}, IsBmp, codecs::CheckBmpFileSize, ReadBmpFile, WriteRaster<codecs::WriteBmp>,
       kStreams | kHoldsAlpha | kHoldsEmpty, nullptr},
      {"Icons", {"ico"}, IsIco, codecs::CheckIcoFileSize, ReadIcoFile, WriteIcoPicture, kHoldsAlpha, nullptr},
      {"Enhanced Metafiles", {"emf"}, codecs::IsMetafile, codecs::CheckMetafileFileSize, ReadMetafileFile,
       WriteEmfPicture, kDrawn, nullptr},
      {"Metafiles", {"wmf"}, codecs::IsMetafile, codecs::CheckMetafileFileSize, ReadMetafileFile, WriteWmfPicture,
       kDrawn, nullptr},
      {"PNG", {"png"}, codecs::IsPng, codecs::CheckPngFileSize, ReadBytes<codecs::ReadPng>, WriteRaster<codecs::WritePng>,
       kStreams | kHoldsAlpha | kProbesFromHead, nullptr, ProbeBytes<codecs::ProbePng>},
      {"JPEG", {"jpg", "jpeg"}, IsJpeg, codecs::CheckJpegFileSize, ReadBytes<codecs::ReadJpeg>,
       WriteRaster<codecs::WriteJpeg>, kStreams | kHasQuality | kTurnsLosslessly | kProbesFromHead, ReadJpegPreview,
       ProbeBytes<codecs::ProbeJpeg>},
      {kHeif, {"heic", "heif"}, IsHeifOf<codecs::HeifKind::kHevc>, SizeLeftToTheLibrary,
       ReadInModule<kHeifModule, kHeif>, WriteInModule<kHeifModule, kHeif>, kStreams | kHoldsAlpha | kHasQuality | kHasLossless, nullptr, ProbeInModule<kHeifModule, kHeif>},
      {kAvif, {"avif"}, IsHeifOf<codecs::HeifKind::kAv1>, SizeLeftToTheLibrary, ReadInModule<kHeifModule, kAvif>,
       WriteInModule<kHeifModule, kAvif>, kStreams | kHoldsAlpha | kHasQuality | kHasLossless, nullptr, ProbeInModule<kHeifModule, kAvif>},
      {kWebp, {"webp"}, codecs::IsWebp, SizeLeftToTheLibrary, ReadInModule<kWebpModule, kWebp>,
       WriteInModule<kWebpModule, kWebp>, kStreams | kHoldsAlpha | kHasQuality | kHasLossless, nullptr, ProbeInModule<kWebpModule, kWebp>},
      {kTiff, {"tif", "tiff"}, codecs::IsTiff, SizeLeftToTheLibrary, ReadInModule<kTiffModule, kTiff>,
       WriteInModule<kTiffModule, kTiff>, kStreams | kHoldsAlpha, nullptr, ProbeInModule<kTiffModule, kTiff>},
      {kGif, {"gif"}, codecs::IsGif, SizeLeftToTheLibrary, ReadInModule<kGifModule, kGif>,
       WriteInModule<kGifModule, kGif>, kStreams | kHoldsAlpha, nullptr, ProbeInModule<kGifModule, kGif>},
      {kJxl, {"jxl"}, codecs::IsJxl, SizeLeftToTheLibrary, ReadInModule<kJxlModule, kJxl>,
       WriteInModule<kJxlModule, kJxl>, kStreams | kHoldsAlpha | kHasQuality | kHasLossless, nullptr, ProbeInModule<kJxlModule, kJxl>},
  };
  return formats;
}

const PictureFormat* FormatOfName(std::string_view file_name) {
  // The table's extensions are in lower case, so "Photo.JPG" is looked up as "jpg". A name without
  // an extension gives an empty string, which matches no row.
  const std::string extension = Lower(FileExtension(file_name));
  for (const PictureFormat& format : PictureFormats())
    for (std::string_view e : format.extensions)
      if (e == extension) return &format;
  return nullptr;
}

const PictureFormat& FormatOfContent(const std::uint8_t* head, size_t head_size, const PictureFormat& named) {
  // Asking the named format first keeps a metafile named .wmf on its own row, though the .emf row
  // stands earlier. A PNG named .jpg fails here and is found by the search below.
  if (named.recognise(head, head_size)) return named;
  for (const PictureFormat& format : PictureFormats())
    if (format.recognise(head, head_size)) return format;
  return named;
}

std::string ExtensionList(unsigned traits) {
  std::vector<std::string_view> all;
  // A format needs every requested bit, unlike Has, which is content with one. Zero therefore lets
  // all formats through, and kHasQuality | kHasLossless leaves out JPEG, which has only the first.
  for (const PictureFormat& format : PictureFormats())
    if ((format.traits & traits) == traits) all.insert(all.end(), format.extensions.begin(), format.extensions.end());
  std::string out;
  for (size_t i = 0; i < all.size(); ++i) {
    // The last entry is joined by "or", the others by commas: kDrawn gives ".emf or .wmf". A
    // single entry gets no separator.
    if (i > 0) out += i + 1 == all.size() ? " or " : ", ";
    out += ".";
    out += all[i];
  }
  return out;
}

}  // namespace imaging
