// The texture step of a textured material: picture formats, the host's compressor, TIFF re-encoding,
// and the image, sampler and texture objects.
#include "gltf/GltfWriter.h"

#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "platform/TempFiles.h"
#include "platform/Text.h"
#include "plugin/Config.h"
#include "plugin/host/KVTessaAPP.h"

using nlohmann::ordered_json;

namespace {

struct PictureType {
    const char* extension;
    const char* mimeType;
    bool tiff;
};

constexpr PictureType kPictureTypes[] = {
    {"tiff", "image/tiff", true},  {"tif", "image/tiff", true}, {"jpg", "image/jpeg", false},
    {"jpeg", "image/jpeg", false}, {"png", "image/png", false}, {"bmp", "image/bmp", false},
    {"gif", "image/gif", false},
};

// By the text after the last "." of the whole path, without regard to case.
const PictureType* FindPictureType(const std::string& path, std::string& extension) {
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return nullptr;
    extension = path.substr(dot + 1);
    for (const PictureType& type : kPictureTypes)
        if (Platform::EqualsNoCase(extension, type.extension))
            return &type;
    return nullptr;
}

// TIFF is re-encoded as JPEG, which every viewer of the files can show. False leaves the bytes alone.
bool TiffToJpeg(const std::string& tiff, std::string& jpeg) {
    Platform::Image image;
    return Platform::DecodePicture(tiff, image) &&
           Platform::EncodePicture(image, Platform::PictureFormat::Jpeg, jpeg);
}

} // namespace

bool GltfWriter::DecodePictureSize(const std::string& path, int& width, int& height) {
    Platform::Image image;
    if (!Platform::LoadPicture(path, image))
        return false;
    width = image.width;
    height = image.height;
    return true;
}

bool GltfWriter::AddTexture(const std::string& texturePath, std::string& textureName) {
    std::string extension;
    const PictureType* type = FindPictureType(texturePath, extension);
    if (!type)
        return false;
    int width = 0, height = 0;
    if (!pictureProbe(texturePath, width, height))
        return false;

    const int maxSize = KVTessaModelManager::ReadConfigInt("图片格式", "最大尺寸", "512");
    std::string picturePath = texturePath;
    // Without a temporary name there is nowhere safe to put a copy; the source is embedded then.
    // The name is reserved with its extension, so no empty placeholder is left beside the copy.
    if (std::string target = KVTessaModelManager::MakeTempFileName(extension); !target.empty()) {
        if (KVTessa::APP::CompressPicture(texturePath, target, maxSize))
            picturePath = target;
        else
            Platform::RemoveFile(target);
    }

    std::string bytes;
    if (!Platform::ReadWholeFile(picturePath, bytes))
        return false;
    std::string mimeType = type->mimeType;
    if (type->tiff) {
        std::string jpeg;
        if (TiffToJpeg(bytes, jpeg)) {
            bytes.swap(jpeg);
            mimeType = "image/jpeg";
            // The size written is the one the JPEG reports when read back.
            const std::string jpegPath = KVTessaModelManager::MakeTempTemplateName("", ".jpg");
            Platform::WriteFileAtomically(jpegPath, bytes);
            if (!pictureProbe(jpegPath, width, height))
                return false;
        }
    }

    // The picture's view goes after the views of every mesh added before it.
    FinishMeshes();
    const std::string view = AddBufferView(ByteBlock(std::move(bytes)), TargetNone);
    const std::string image = NextName("img_");
    ordered_json& binary = images[image]["extensions"]["KHR_binary_glTF"];
    binary["bufferView"] = view;
    binary["mimeType"] = mimeType;
    if (width > 0 && height > 0) {
        binary["height"] = height;
        binary["width"] = width;
    }

    if (!samplers.contains("sampler"))
        samplers["sampler"] = {{"minFilter", 9729}, {"magFilter", 9729}, {"wrapS", 10497}, {"wrapT", 10497}};

    textureName = NextName("tex_");
    ordered_json& texture = textures[textureName];
    texture["format"] = 6407;
    texture["internalFormat"] = 6407;
    texture["sampler"] = "sampler";
    texture["source"] = image;
    return true;
}
