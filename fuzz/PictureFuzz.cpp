// The picture decoders (PNG, JPEG, TIFF, BMP, GIF, chosen by their signatures) on any bytes, from
// memory and from a file: a decoded picture holds exactly width x height RGBA pixels.
#include "fuzz/FuzzSupport.h"
#include "platform/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = FuzzSupport::Bytes(data, size);
    Platform::Image image;
    std::string error;
    if (Platform::DecodePicture(bytes, image, &error)) {
        FuzzSupport::Require(image.width > 0 && image.height > 0, "a decoded picture has a size");
        FuzzSupport::Require(image.pixels.size() == static_cast<std::size_t>(image.width) * image.height * 4,
                             "width x height RGBA pixels");
    } else {
        FuzzSupport::Require(!error.empty(), "a failed decode says why");
    }
    // TIFF is read from files by its library; the file path takes the other branch of the decoder.
    const std::string path = FuzzSupport::WriteInput("picture", bytes);
    int width = 0, height = 0;
    if (Platform::GetPictureSize(path, width, height))
        FuzzSupport::Require(width > 0 && height > 0, "a picture size is positive");
    return 0;
}
