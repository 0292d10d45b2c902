// The host's picture compressor: scales a picture down so that its longer side fits a limit and writes
// it in the format its target name asks for.
#include "plugin/host/KVTessaAPP.h"

#include "platform/DebugOutput.h"
#include "platform/Image.h"

#include <algorithm>
#include <cmath>

namespace KVTessa::APP {

// A picture that already fits is not re-encoded: false tells the caller to use the source as it is,
// which keeps its bytes (and its quality) untouched. So does every failure; nothing is written then.
bool CompressPicture(const std::string& source, const std::string& target, int maxSize) {
    if (maxSize <= 0)
        return false;
    Platform::PictureFormat format = Platform::PictureFormatFromPath(target);
    if (format == Platform::PictureFormat::Unknown || format == Platform::PictureFormat::Gif)
        return false;
    int width = 0, height = 0;
    if (!Platform::GetPictureSize(source, width, height) || std::max(width, height) <= maxSize)
        return false;
    Platform::Image image;
    std::string error;
    if (!Platform::LoadPicture(source, image, &error)) {
        Platform::OutputDebugText("CompressPicture: " + error + "\n");
        return false;
    }
    const int longer = std::max(image.width, image.height);
    if (longer <= maxSize)
        return false;
    const double scale = static_cast<double>(maxSize) / longer;
    int newWidth = image.width >= image.height ? maxSize : static_cast<int>(std::lround(image.width * scale));
    int newHeight =
        image.height > image.width ? maxSize : static_cast<int>(std::lround(image.height * scale));
    newWidth = std::max(newWidth, 1);
    newHeight = std::max(newHeight, 1);
    Platform::Image scaled;
    if (!Platform::ResizeImage(image, newWidth, newHeight, scaled, &error) ||
        !Platform::SavePicture(scaled, format, target, &error)) {
        Platform::OutputDebugText("CompressPicture: " + target + ": " + error + "\n");
        return false;
    }
    return true;
}

} // namespace KVTessa::APP
