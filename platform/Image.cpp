// Picture decoding and encoding: stb for JPEG, PNG, BMP and GIF, libtiff for TIFF, stb for resizing.
// The stb implementations live here and only here, kept static so they stay private to this library.
#include "platform/Image.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_FAILURE_USERMSG
#include <stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>
#pragma GCC diagnostic pop

#include <tiffio.h>

// Turns encoded pictures into RGBA pixels and back. Decoding picks libtiff or stb by the first
// bytes of the data, checks the declared size and the parts of the file the decoder relies on, and
// only then asks for pixels. Encoding first checks the pixel buffer against the stated dimensions,
// then collects the encoder's output in a string. Decoded, encoded and resized results are built
// in locals and handed over at the end, so a failure leaves the caller's object as it was and puts
// the reason in the optional error string.
static_assert(std::endian::native == std::endian::little, "the pixel and file layouts assume little-endian");

namespace Platform {
namespace {

// Returns false in every case, so a caller can report and leave in one statement. A null `error`
// means the caller does not want the reason.
bool Fail(std::string* error, const std::string& what) {
    if (error)
        *error = what;
    return false;
}

// Accepts sizes from 1x1 up to kMaxPicturePixels (2^27) in total: 16384x8192 is exactly 2^27 and
// passes, 16384x8193 does not. The parameters are 64-bit so that libtiff's unsigned 32-bit sizes
// arrive without turning negative.
bool CheckDimensions(std::int64_t width, std::int64_t height, std::string* error) {
    if (width <= 0 || height <= 0)
        return Fail(error, FormatText("picture has no pixels (%lldx%lld)", static_cast<long long>(width),
                                      static_cast<long long>(height)));
    // Each side is limited to the int range before the multiplication, because Image stores int
    // sizes and the product of two such sides still fits in 64 bits.
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxPicturePixels)
        return Fail(error, FormatText("picture too large (%lldx%lld)", static_cast<long long>(width),
                                      static_cast<long long>(height)));
    return true;
}

// A picture may claim any size in a few bytes. No format reaches more than 4096 pixels a byte (LZW and
// deflate at their best), so a claim beyond that is refused before pixel memory is sized from it; a
// small picture may claim any size up to 2^22 pixels.
bool CheckPlausibleSize(std::uint64_t width, std::uint64_t height, std::size_t bytes, std::string* error) {
    // Callers run CheckDimensions first, which keeps this product from overflowing.
    const std::uint64_t pixels = width * height;
    // For example, 10000x10000 is 100,000,000 pixels, and divided by 4096 that gives 24414: a file
    // of 24414 bytes passes, one of 24413 is refused.
    if (pixels <= (std::uint64_t(1) << 22) || pixels / 4096 <= bytes)
        return true;
    return Fail(error, FormatText("picture of %llux%llu pixels in %zu bytes: its data is not all there",
                                  static_cast<unsigned long long>(width),
                                  static_cast<unsigned long long>(height), bytes));
}

// Reads `size` bytes (at most 4) starting at `at`, lowest byte first. Bytes past the end count as
// zero, so callers need no length check of their own.
std::uint32_t LittleEndian(std::string_view bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    // Starts from the highest byte: for 36 04 (hex) the value is first 0x04, then 0x0436, which is
    // 1078.
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | (at + i < bytes.size() ? static_cast<unsigned char>(bytes[at + i]) : 0u);
    return value;
}

// The decoder reads the rows of an uncompressed BMP as zeros where the file ends, so a short file
// would decode to a huge picture of nothing; its rows must all be there.
bool BmpRowsArePresent(std::string_view bytes, std::uint64_t width, std::uint64_t height) {
    // The info header follows the 14-byte file header and begins with its own length. The old
    // 12-byte form has 16-bit width and height, which puts the bit count at offset 24 instead of
    // 28.
    const std::uint32_t headerSize = LittleEndian(bytes, 14, 4);
    const std::uint32_t bitsPerPixel = LittleEndian(bytes, headerSize == 12 ? 24 : 28, 2);
    // Rows are padded to a multiple of 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32
    // is 8 words, so 32 bytes. A bit count of 0 is taken as 1, which keeps the demand above zero.
    const std::uint64_t rowBytes = (width * std::max<std::uint32_t>(bitsPerPixel, 1) + 31) / 32 * 4;
    // Compares with the whole file, headers and palette included, so this is a lower bound: it
    // catches files far too short, not one that lacks a few bytes at the end.
    return rowBytes * height <= bytes.size();
}

// The decoder sizes its buffer for a PNG's data from the chunk lengths before it reads them; every
// chunk must lie in the file. An empty first IDAT chunk (which no encoder writes) would have it copy
// into a buffer it has not made yet.
bool PngChunksArePresent(std::string_view bytes) {
    bool data = false;
    // Starts behind the 8-byte signature. Each chunk is a 4-byte big-endian length, a 4-byte type,
    // the data and a 4-byte checksum.
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length = length << 8 | static_cast<unsigned char>(bytes[at + i]);
        // The order of the two tests matters: the first makes sure that the subtraction of
        // `length` in the second cannot wrap around. The second asks for room for the checksum.
        if (length > bytes.size() - at - 8 || bytes.size() - at - 8 - length < 4)
            return false;
        const std::string_view type = bytes.substr(at + 4, 4);
        if (type == "IDAT") {
            // Only an empty IDAT before any filled one is refused; later empty ones pass, because
            // the decoder has its buffer by then.
            if (length == 0 && !data)
                return false;
            data = true;
        }
        if (type == "IEND")
            return true;
        // The 12 bytes are length, type and checksum. An IHDR chunk with 13 data bytes at offset 8
        // therefore leads to the next chunk at 33.
        at += 12 + std::size_t{length};
    }
    // A file that stops without IEND passes here, since the chunks it does have are complete;
    // judging the rest is left to the decoder.
    return true;
}

// True when every alpha byte, the fourth of each pixel, is 255. One differing pixel is enough to
// keep the alpha channel in the encoders.
bool IsOpaque(const Image& image) {
    for (std::size_t i = 3; i < image.pixels.size(); i += 4)
        if (image.pixels[i] != 255)
            return false;
    return true;
}

// Packs RGBA into RGB without row padding: two pixels shrink from 8 bytes to 6. Callers use it
// only after IsOpaque, as the alpha values are lost.
std::vector<std::uint8_t> DropAlpha(const Image& image) {
    std::vector<std::uint8_t> rgb(image.pixels.size() / 4 * 3);
    for (std::size_t i = 0, j = 0; i < image.pixels.size(); i += 4, j += 3) {
        rgb[j] = image.pixels[i];
        rgb[j + 1] = image.pixels[i + 1];
        rgb[j + 2] = image.pixels[i + 2];
    }
    return rgb;
}

// ---- libtiff over memory -------------------------------------------------------------------------

// One stream type for both directions: reading looks at `input`, writing grows `output`.
struct TiffStream {
    // A view of the caller's bytes, which must outlive the TIFF handle that reads through this
    // stream.
    std::string_view input;
    // Non-null selects writing; the size and the read data then come from this string instead of
    // `input`.
    std::string* output = nullptr;
    // May lie beyond the end after a seek. TiffRead then returns nothing, and TiffWrite grows the
    // output up to it.
    std::uint64_t position = 0;
    // Filled by TiffErrorHandler, which gets its address through TiffOptions.
    std::string error;
};

std::uint64_t StreamSize(const TiffStream& s) {
    return s.output ? s.output->size() : s.input.size();
}

// Copies what is left up to `size` and moves the position on; a short count tells libtiff that the
// data ended. In write mode it reads back what was written so far.
tmsize_t TiffRead(thandle_t handle, void* buffer, tmsize_t size) {
    auto& s = *static_cast<TiffStream*>(handle);
    std::uint64_t total = StreamSize(s);
    // Also guards the subtraction below, which would wrap for a position past the end.
    if (size <= 0 || s.position >= total)
        return 0;
    std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), total - s.position);
    const char* data = s.output ? s.output->data() : s.input.data();
    std::memcpy(buffer, data + s.position, n);
    s.position += n;
    return static_cast<tmsize_t>(n);
}

// Overwrites in place where data already exists and grows the string only past its end, as libtiff
// goes back to fill in offsets it did not know earlier.
tmsize_t TiffWrite(thandle_t handle, void* buffer, tmsize_t size) {
    auto& s = *static_cast<TiffStream*>(handle);
    if (!s.output || size < 0)
        return -1;
    std::uint64_t end = s.position + static_cast<std::uint64_t>(size);
    // After a seek past the end, resize fills the gap with zero bytes.
    if (end > s.output->size())
        s.output->resize(end);
    std::memcpy(s.output->data() + s.position, buffer, static_cast<std::size_t>(size));
    s.position = end;
    return size;
}

// Returns the new position, or -1 with the position unchanged when the target would lie before the
// start.
toff_t TiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto& s = *static_cast<TiffStream*>(handle);
    std::int64_t base = whence == SEEK_CUR   ? static_cast<std::int64_t>(s.position)
                        : whence == SEEK_END ? static_cast<std::int64_t>(StreamSize(s))
                                             : 0;
    // toff_t is unsigned, so a backward move arrives as a huge number; the signed cast restores
    // it. With SEEK_END, an offset of -8 in a stream of 100 bytes gives 92.
    std::int64_t target = base + static_cast<std::int64_t>(offset);
    if (target < 0)
        return static_cast<toff_t>(-1);
    // A writer may seek past the end and write there later; a reader never gets bytes from there.
    s.position = static_cast<std::uint64_t>(target);
    return static_cast<toff_t>(s.position);
}

// Nothing to release: the stream belongs to the function that opened the handle.
int TiffClose(thandle_t) {
    return 0;
}
toff_t TiffSize(thandle_t handle) {
    return static_cast<toff_t>(StreamSize(*static_cast<TiffStream*>(handle)));
}
// Answering 0 declines memory mapping, so libtiff gets its data through TiffRead.
int TiffMap(thandle_t, void**, toff_t*) {
    return 0;
}
void TiffUnmap(thandle_t, void*, toff_t) {}

// Keeps the first message only, since later ones tend to be consequences of it. `user` is the
// string given to TiffOptions; text beyond 511 characters is cut off.
int TiffErrorHandler(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* error = static_cast<std::string*>(user);
    if (error && error->empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        *error = std::string(module ? module : "tiff") + ": " + text;
    }
    return 1; // handled: nothing goes to stderr
}

// Swallows warnings: a nonzero result keeps libtiff from passing them to its global handler, and
// they do not make a decode fail.
int TiffWarningHandler(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// Owns the per-handle libtiff settings. Declare it after the error string and before the
// TiffHandle: locals are destroyed in reverse order, so the handle closes while the string its
// handler writes to still exists.
struct TiffOptions {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    explicit TiffOptions(std::string* error) {
        TIFFOpenOptionsSetErrorHandlerExtR(options, TiffErrorHandler, error);
        TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarningHandler, nullptr);
        // Caps one allocation inside libtiff at four bytes for each allowed pixel plus some slack,
        // 536,875,008 bytes, so a damaged tag cannot request more in a single step.
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxPicturePixels * 4 + 4096));
    }
    ~TiffOptions() { TIFFOpenOptionsFree(options); }
    TiffOptions(const TiffOptions&) = delete;
    TiffOptions& operator=(const TiffOptions&) = delete;
};

// Lets unique_ptr close the handle on every early return. Closing calls back into the stream, so
// the stream must be declared before the handle.
struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Fails when either tag is missing; `height` is not written if the width is absent, so use both
// only after true.
bool ReadTiffSize(TIFF* tif, std::uint32_t& width, std::uint32_t& height) {
    return TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) == 1 &&
           TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) == 1;
}

// Opens the bytes through the memory stream, checks the size, lets libtiff convert whatever layout
// the file has to packed RGBA, then unpacks that into separate bytes with unmultiplied colours.
bool DecodeTiff(std::string_view bytes, Image& image, std::string* error) {
    TiffStream stream;
    stream.input = bytes;
    TiffOptions options(&stream.error);
    TiffHandle tif(TIFFClientOpenExt("memory", "rm", &stream, TiffRead, TiffWrite, TiffSeek, TiffClose,
                                     TiffSize, TiffMap, TiffUnmap, options.options));
    if (!tif)
        return Fail(error, "not a readable TIFF picture: " + stream.error);
    std::uint32_t width = 0, height = 0;
    if (!ReadTiffSize(tif.get(), width, height))
        return Fail(error, "TIFF picture without a size");
    // Must come before the raster is allocated, as the size is so far only a claim by the file.
    if (!CheckDimensions(width, height, error) || !CheckPlausibleSize(width, height, bytes.size(), error))
        return false;
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
    // Top-left orientation gives the row order Image requires; libtiff's default for this
    // conversion is bottom row first. The final 0 lets it go on after an error in part of the data
    // instead of stopping at once.
    if (TIFFReadRGBAImageOriented(tif.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0) != 1)
        return Fail(error, "cannot decode TIFF picture: " + stream.error);
    Image out;
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.pixels.resize(raster.size() * 4);
    // Each raster element packs the four channels into 32 bits; the libtiff macros take them apart
    // in the order Image stores them.
    for (std::size_t i = 0; i < raster.size(); ++i) {
        out.pixels[i * 4] = static_cast<std::uint8_t>(TIFFGetR(raster[i]));
        out.pixels[i * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(raster[i]));
        out.pixels[i * 4 + 2] = static_cast<std::uint8_t>(TIFFGetB(raster[i]));
        out.pixels[i * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(raster[i]));
    }
    // libtiff hands out colours multiplied by alpha; pictures here carry them unmultiplied.
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
        const unsigned alpha = out.pixels[i + 3];
        // Full alpha changes nothing, and zero alpha would divide by zero; its colour cannot be
        // recovered anyway.
        if (alpha == 255 || alpha == 0)
            continue;
        // Adding alpha / 2 rounds to the nearest value: colour 64 at alpha 128 gives (16320 + 64)
        // / 128 = 128. The limit of 255 covers colours larger than their alpha, which would
        // overflow the byte.
        for (int k = 0; k < 3; ++k)
            out.pixels[i + k] =
                static_cast<std::uint8_t>(std::min(255u, (out.pixels[i + k] * 255u + alpha / 2) / alpha));
    }
    image = std::move(out);
    return true;
}

// Writes an LZW-compressed TIFF into a local string, as RGB for opaque pictures and RGBA
// otherwise. Expects an image that passed ValidImage, because rows are copied by width and height
// without further checks.
bool EncodeTiff(const Image& image, std::string& bytes, std::string* error) {
    std::string output;
    TiffStream stream;
    stream.output = &output;
    TiffOptions options(&stream.error);
    TiffHandle tif(TIFFClientOpenExt("memory", "w", &stream, TiffRead, TiffWrite, TiffSeek, TiffClose,
                                     TiffSize, TiffMap, TiffUnmap, options.options));
    if (!tif)
        return Fail(error, "cannot start TIFF encoding: " + stream.error);
    bool opaque = IsOpaque(image);
    // Kept as a 16-bit value, the type libtiff has for samples per pixel; it also scales the row
    // size below.
    std::uint16_t channels = opaque ? 3 : 4;
    std::vector<std::uint8_t> rgb;
    if (opaque)
        rgb = DropAlpha(image);
    const std::uint8_t* pixels = opaque ? rgb.data() : image.pixels.data();
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.width));
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.height));
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    if (!opaque) {
        // Declares the fourth channel as unmultiplied alpha, which is how Image holds it. Without
        // the tag a reader would not know what the extra sample means.
        std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif.get(), TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    std::size_t rowBytes = static_cast<std::size_t>(image.width) * channels;
    // Comes after the size, sample and compression tags because libtiff derives the default strip
    // height from the length of a row.
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif.get(), 0));
    std::vector<std::uint8_t> row(rowBytes);
    // Rows go out strictly from top to bottom, as compressed strips cannot be filled in any other
    // order.
    for (int y = 0; y < image.height; ++y) {
        // libtiff may scribble on the row it is given (predictors), so hand it a copy.
        std::memcpy(row.data(), pixels + rowBytes * static_cast<std::size_t>(y), rowBytes);
        if (TIFFWriteScanline(tif.get(), row.data(), static_cast<std::uint32_t>(y), 0) != 1)
            return Fail(error, "cannot encode TIFF picture: " + stream.error);
    }
    // Taken out of the unique_ptr so that the file can be finished at a chosen point. TIFFClose
    // returns nothing, so the explicit flush is what reveals a failed final write.
    TIFF* raw = tif.release();
    if (TIFFFlush(raw) != 1) {
        TIFFClose(raw);
        return Fail(error, "cannot finish TIFF picture: " + stream.error);
    }
    // Has to precede the swap: closing may still write through the stream, which points at
    // `output`.
    TIFFClose(raw);
    bytes.swap(output);
    return true;
}

// ---- stb -----------------------------------------------------------------------------------------

void AppendToString(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<std::size_t>(size));
}

// stb_image trusts the symbol counts of a JPEG's Huffman tables and writes past the end of its tables
// when one table's counts add up to more than 256. Every "FF C4" in the file is taken for a table
// definition (the entropy-coded data never holds one), so no reading of the markers can slip one by;
// like the decoder, a table cut off by the end of the file counts its missing bytes as zeros.
bool JpegHuffmanTablesFit(std::string_view bytes) {
    // The decoder takes a file for a JPEG by its first two bytes, whatever else it holds.
    if (bytes.substr(0, 2) != "\xFF\xD8")
        return true;
    auto byte = [&](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
    // The search goes on two bytes after each match and does not jump over the segment, so a
    // marker inside another segment is examined too.
    for (std::size_t at = bytes.find("\xFF\xC4"); at != std::string_view::npos;
         at = bytes.find("\xFF\xC4", at + 2)) {
        // The two-byte big-endian length counts itself but not the marker. A length of 0x001F (31)
        // makes the segment end at `at` + 33, and a stated end beyond the file is cut back to the
        // file size.
        const std::size_t end =
            std::min(bytes.size(), at + 2 + (std::size_t{byte(at + 2)} << 8 | byte(at + 3)));
        // One segment may hold several tables. Each has a byte for class and slot, 16 counts, then
        // as many symbols as the counts add up to.
        for (std::size_t table = at + 4; table < end;) {
            std::size_t symbols = 0;
            for (std::size_t i = 1; i <= 16; ++i)
                symbols += byte(table + i);
            if (symbols > 256)
                return false;
            // Twelve symbols take 29 bytes, so a table starting at `at` + 4 ends at `at` + 33,
            // just where a segment of length 31 does. The step is at least 17, so the loop always
            // advances.
            table += 17 + symbols;
        }
    }
    return true;
}

// Handles JPEG, PNG, BMP and GIF. The header is read first for the size, then come the checks for
// the format at hand, and only after those the full decode.
bool DecodeWithStb(std::string_view bytes, Image& image, std::string* error) {
    // stb takes lengths as int.
    if (bytes.size() > 0x7FFFFFFF)
        return Fail(error, "picture file too large");
    // Comes before even the size query, because stb already reads Huffman tables while it looks
    // for the frame header.
    if (!JpegHuffmanTablesFit(bytes))
        return Fail(error, "not a readable picture: a JPEG Huffman table holds more than 256 symbols");
    auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    int length = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &width, &height, &channels))
        return Fail(error, std::string("not a readable picture: ") + stbi_failure_reason());
    if (!CheckDimensions(width, height, error) || !CheckPlausibleSize(width, height, bytes.size(), error))
        return false;
    const PictureFormat format = SniffPictureFormat(bytes);
    if (format == PictureFormat::Bmp && !BmpRowsArePresent(bytes, width, height))
        return Fail(error, "not a readable picture: the BMP's rows are not all there");
    if (format == PictureFormat::Png && !PngChunksArePresent(bytes))
        return Fail(error,
                    "not a readable picture: a PNG chunk runs past the end of the file or holds no data");
    // The 4 asks for RGBA whatever the file holds; `channels` receives the file's own count and is
    // not used further.
    stbi_uc* pixels = stbi_load_from_memory(data, length, &width, &height, &channels, 4);
    if (!pixels)
        return Fail(error, std::string("cannot decode picture: ") + stbi_failure_reason());
    Image out;
    out.width = width;
    out.height = height;
    out.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
    // The buffer belongs to stb, so it is copied into the Image and given back here.
    stbi_image_free(pixels);
    image = std::move(out);
    return true;
}

// Guards the encoders and the resizer, which take raw pointers and trust width and height: a 10x10
// image must have exactly 400 bytes.
bool ValidImage(const Image& image, std::string* error) {
    if (!CheckDimensions(image.width, image.height, error))
        return false;
    if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return Fail(error, "pixel buffer does not match the picture size");
    return true;
}

} // namespace

// Expects the extension without its dot, so "png" matches and ".png" gives Unknown.
PictureFormat PictureFormatFromExtension(std::string_view extension) {
    struct Entry {
        const char* extension;
        PictureFormat format;
    };
    static constexpr Entry table[] = {{"jpg", PictureFormat::Jpeg}, {"jpeg", PictureFormat::Jpeg},
                                      {"png", PictureFormat::Png},  {"bmp", PictureFormat::Bmp},
                                      {"gif", PictureFormat::Gif},  {"tif", PictureFormat::Tiff},
                                      {"tiff", PictureFormat::Tiff}};
    for (const Entry& e : table)
        if (EqualsNoCase(extension, e.extension))
            return e.format;
    return PictureFormat::Unknown;
}

PictureFormat PictureFormatFromPath(std::string_view path) {
    // Looks for the last dot in the whole path, directories included: "a.png/photo" yields
    // "png/photo", which matches no entry and gives Unknown.
    std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return PictureFormat::Unknown;
    return PictureFormatFromExtension(path.substr(dot + 1));
}

// Compares only the leading bytes; data shorter than a signature simply does not match it. The
// longest signature has 8 bytes, and GetPictureSize reads just that many.
PictureFormat SniffPictureFormat(std::string_view bytes) {
    auto starts = [&](std::string_view magic) { return bytes.substr(0, magic.size()) == magic; };
    if (starts("\xFF\xD8\xFF"))
        return PictureFormat::Jpeg;
    if (starts("\x89PNG\r\n\x1A\n"))
        return PictureFormat::Png;
    if (starts("BM"))
        return PictureFormat::Bmp;
    if (starts("GIF87a") || starts("GIF89a"))
        return PictureFormat::Gif;
    // The lengths are given explicitly because the signatures contain a zero byte, which would
    // otherwise end or shorten the literal. "II" and "MM" are the two byte orders; "*" marks
    // classic TIFF and "+" BigTIFF.
    if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)) ||
        starts(std::string_view("II+\0", 4)) || starts(std::string_view("MM\0+", 4)))
        return PictureFormat::Tiff;
    return PictureFormat::Unknown;
}

// Chooses the decoder by content, so a wrongly named file still decodes. Running out of memory in
// the buffers allocated here becomes an ordinary failure instead of an exception for the caller.
bool DecodePicture(std::string_view bytes, Image& image, std::string* error) {
    // The size checks keep hostile pictures far below the memory a machine has; this is the last line
    // for one that has less than a large real picture needs.
    try {
        switch (SniffPictureFormat(bytes)) {
        case PictureFormat::Tiff:
            return DecodeTiff(bytes, image, error);
        case PictureFormat::Unknown:
            return Fail(error, "unknown picture format");
        default:
            return DecodeWithStb(bytes, image, error);
        }
    } catch (const std::bad_alloc&) {
        return Fail(error, "not enough memory for the picture");
    }
}

bool LoadPicture(const std::string& path, Image& image, std::string* error) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes))
        return Fail(error, "cannot read " + path);
    // Collected apart from `error` so that the path can be put in front, as in "a.png: unknown
    // picture format".
    std::string reason;
    if (!DecodePicture(bytes, image, &reason))
        return Fail(error, path + ": " + reason);
    return true;
}

bool PeekPictureSize(std::string_view bytes, int& width, int& height) {
    const PictureFormat format = SniffPictureFormat(bytes);
    // TIFF is left out because stb cannot read it, and the length must fit stb's int.
    if (format == PictureFormat::Unknown || format == PictureFormat::Tiff || bytes.size() > 0x7FFFFFFF)
        return false;
    int channels = 0;
    return stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                 static_cast<int>(bytes.size()), &width, &height, &channels) != 0;
}

// Sniffs the first bytes, then asks libtiff or stb for the size. The outputs are written only on
// success.
bool GetPictureSize(const std::string& path, int& width, int& height) {
    const int fd = OpenRegularFile(path);
    if (fd < 0)
        return false;
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        return false;
    }
    char head[8] = {};
    std::size_t got = std::fread(head, 1, sizeof head, file);
    PictureFormat format = SniffPictureFormat(std::string_view(head, got));
    bool ok = false;
    int w = 0, h = 0;
    if (format == PictureFormat::Tiff) {
        // libtiff opens the path by itself, so this handle is no longer needed. Setting it to null
        // keeps the common exit below from closing it twice.
        std::fclose(file);
        file = nullptr;
        std::string ignored;
        TiffOptions options(&ignored);
        if (TiffHandle tif{TIFFOpenExt(path.c_str(), "r", options.options)}) {
            std::uint32_t tw = 0, th = 0;
            // libtiff sizes are unsigned 32-bit; the upper limit makes the casts to int below
            // meaningful whenever `ok` is true.
            ok = ReadTiffSize(tif.get(), tw, th) && tw > 0 && th > 0 && tw <= 0x7FFFFFFF && th <= 0x7FFFFFFF;
            w = static_cast<int>(tw);
            h = static_cast<int>(th);
        }
    } else if (format != PictureFormat::Unknown) {
        std::string bytes;
        int channels = 0;
        // The order counts: the length must fit an int and the Huffman tables must pass before stb
        // looks at the bytes. The table check scans the whole data, hence the full read.
        ok = ReadWholeFile(path, bytes) && bytes.size() <= 0x7FFFFFFF && JpegHuffmanTablesFit(bytes) &&
             stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                   static_cast<int>(bytes.size()), &w, &h, &channels) == 1 &&
             w > 0 && h > 0;
    }
    if (file)
        std::fclose(file);
    if (!ok)
        return false;
    width = w;
    height = h;
    return true;
}

// Checks the image, encodes into a local string and swaps it into `bytes` on success.
// `jpegQuality` matters only for JPEG and is clamped, so 0 becomes 1 and 250 becomes 100.
bool EncodePicture(const Image& image, PictureFormat format, std::string& bytes, std::string* error,
                   int jpegQuality) {
    if (!ValidImage(image, error))
        return false;
    std::string out;
    int ok = 0;
    const bool opaque = IsOpaque(image);
    std::vector<std::uint8_t> rgb;
    if (opaque && (format == PictureFormat::Png || format == PictureFormat::Bmp))
        rgb = DropAlpha(image); // smaller files, and readers that ignore alpha see the same picture
    // An empty `rgb` means that the alpha channel stays. ValidImage guarantees at least one pixel,
    // so a conversion that took place never leaves it empty.
    const void* pixels = rgb.empty() ? static_cast<const void*>(image.pixels.data()) : rgb.data();
    int channels = rgb.empty() ? 4 : 3;
    switch (format) {
    case PictureFormat::Jpeg:
        // JPEG has no alpha; stb drops the fourth channel.
        ok = stbi_write_jpg_to_func(AppendToString, &out, image.width, image.height, 4, image.pixels.data(),
                                    std::clamp(jpegQuality, 1, 100));
        break;
    case PictureFormat::Png:
        // The last argument is the distance between rows in bytes: 300 for an opaque picture 100
        // pixels wide, 400 with alpha.
        ok = stbi_write_png_to_func(AppendToString, &out, image.width, image.height, channels, pixels,
                                    image.width * channels);
        break;
    case PictureFormat::Bmp:
        ok = stbi_write_bmp_to_func(AppendToString, &out, image.width, image.height, channels, pixels);
        break;
    case PictureFormat::Tiff:
        // Returns directly because EncodeTiff drops opaque alpha, reports errors and fills `bytes`
        // itself.
        return EncodeTiff(image, bytes, error);
    case PictureFormat::Gif:
        return Fail(error, "GIF pictures cannot be written");
    case PictureFormat::Unknown:
        return Fail(error, "unknown picture format");
    }
    if (!ok || out.empty())
        return Fail(error, "cannot encode picture");
    bytes.swap(out);
    return true;
}

// Encodes completely in memory first, so a picture that cannot be encoded never touches the file
// at `path`. JPEGs get the default quality.
bool SavePicture(const Image& image, PictureFormat format, const std::string& path, std::string* error) {
    std::string bytes;
    if (!EncodePicture(image, format, bytes, error))
        return false;
    return WriteFileAtomically(path, bytes, error);
}

// Both sizes are checked before the target buffer is allocated. The result is built apart and
// moved at the end, so `source` and `target` may be the same object.
bool ResizeImage(const Image& source, int width, int height, Image& target, std::string* error) {
    if (!ValidImage(source, error) || !CheckDimensions(width, height, error))
        return false;
    Image out;
    out.width = width;
    out.height = height;
    // Rows are packed, which the zero strides in the call below tell stb. Its 4 and 3 stand for
    // four channels with alpha at index 3.
    out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    // Filtering in linear light with the alpha channel weighting the colours keeps edges of
    // transparent areas from darkening.
    if (!stbir_resize_uint8_srgb(source.pixels.data(), source.width, source.height, 0, out.pixels.data(),
                                 width, height, 0, 4, 3, 0))
        return Fail(error, "cannot resize picture");
    target = std::move(out);
    return true;
}

} // namespace Platform
