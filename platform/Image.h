// Pictures: decoding JPEG, PNG, BMP, GIF and TIFF into RGBA pixels, encoding JPEG, PNG, BMP and TIFF,
// picture sizes and resizing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

enum class PictureFormat { Unknown, Jpeg, Png, Bmp, Gif, Tiff };

// Eight-bit RGBA, rows top to bottom, no padding between rows.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    bool Empty() const { return width <= 0 || height <= 0; }
};

// Pictures with more pixels than this are refused before any pixel memory is sized: a few header
// bytes must not be able to ask for gigabytes.
constexpr std::uint64_t kMaxPicturePixels = std::uint64_t(1) << 27;
// Quality used wherever a JPEG is written without a stated one.
constexpr int kDefaultJpegQuality = 90;

// By the text after the last "." (without regard to case): jpg/jpeg, png, bmp, gif, tif/tiff.
PictureFormat PictureFormatFromExtension(std::string_view extension);
PictureFormat PictureFormatFromPath(std::string_view path);
// By the first bytes of the data, whatever the file is called.
PictureFormat SniffPictureFormat(std::string_view bytes);

bool DecodePicture(std::string_view bytes, Image& image, std::string* error = nullptr);
bool LoadPicture(const std::string& path, Image& image, std::string* error = nullptr);
// Reads only as much of the file as its header needs.
bool GetPictureSize(const std::string& path, int& width, int& height);
// The size a picture's header declares, without decoding it (JPEG, PNG, BMP, GIF); false for other
// formats and for bytes that are no picture.
bool PeekPictureSize(std::string_view bytes, int& width, int& height);

// GIF cannot be encoded. `jpegQuality` is 1..100.
bool EncodePicture(const Image& image, PictureFormat format, std::string& bytes, std::string* error = nullptr,
                   int jpegQuality = kDefaultJpegQuality);
// Encodes, then replaces `path` atomically.
bool SavePicture(const Image& image, PictureFormat format, const std::string& path,
                 std::string* error = nullptr);

// Resamples to the given size (each at least 1).
bool ResizeImage(const Image& source, int width, int height, Image& target, std::string* error = nullptr);

} // namespace Platform
