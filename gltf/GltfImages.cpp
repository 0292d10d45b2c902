// The texture step of a textured material: picture formats, the host's compressor, re-encoding (TIFF
// as JPEG for version 1; everything but PNG and JPEG as PNG for version 2), and the image, sampler and
// texture objects.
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

bool Reencode(const std::string& bytes, Platform::PictureFormat format, std::string& out) {
    Platform::Image image;
    return Platform::DecodePicture(bytes, image) && Platform::EncodePicture(image, format, out);
}

ordered_json SamplerObject() {
    return {{"minFilter", 9729}, {"magFilter", 9729}, {"wrapS", 10497}, {"wrapT", 10497}};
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

bool GltfWriter::EmbedPicture(const std::string& texturePath, EmbeddedPicture& picture) {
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
    if (format == GlbFormat::Gltf2) {
        // Version 2 embeds PNG and JPEG only; the bytes, not the name, say which a picture is.
        switch (Platform::SniffPictureFormat(bytes)) {
        case Platform::PictureFormat::Jpeg:
            mimeType = "image/jpeg";
            break;
        case Platform::PictureFormat::Png:
            mimeType = "image/png";
            break;
        default: {
            std::string png;
            if (!Reencode(bytes, Platform::PictureFormat::Png, png))
                return false;
            bytes.swap(png);
            mimeType = "image/png";
        }
        }
    } else if (type->tiff) {
        // TIFF is re-encoded as JPEG, which every viewer of the files can show; a TIFF that cannot
        // be is embedded as it is.
        std::string jpeg;
        if (Reencode(bytes, Platform::PictureFormat::Jpeg, jpeg)) {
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
    AddBufferView(ByteBlock(std::move(bytes)), TargetNone);
    picture.view = bufferViews.size() - 1;
    picture.mimeType = mimeType;
    picture.width = width;
    picture.height = height;
    return true;
}

bool GltfWriter::AddTexture(const std::string& texturePath, std::string& textureName) {
    EmbeddedPicture picture;
    if (!EmbedPicture(texturePath, picture))
        return false;
    const std::string image = NextName("img_");
    ordered_json& binary = images[image]["extensions"]["KHR_binary_glTF"];
    binary["bufferView"] = bufferViews[picture.view].name;
    binary["mimeType"] = picture.mimeType;
    if (picture.width > 0 && picture.height > 0) {
        binary["height"] = picture.height;
        binary["width"] = picture.width;
    }

    if (!samplers.contains("sampler"))
        samplers["sampler"] = SamplerObject();

    textureName = NextName("tex_");
    ordered_json& texture = textures[textureName];
    texture["format"] = 6407;
    texture["internalFormat"] = 6407;
    texture["sampler"] = "sampler";
    texture["source"] = image;
    return true;
}

// Every texture samples with the one sampler.
int GltfWriter::AddTexture2(const std::string& texturePath) {
    EmbeddedPicture picture;
    if (!EmbedPicture(texturePath, picture))
        return -1;
    if (samplers2.empty())
        samplers2.push_back(SamplerObject());
    images2.push_back({{"bufferView", picture.view}, {"mimeType", picture.mimeType}});
    textures2.push_back({{"sampler", 0}, {"source", images2.size() - 1}});
    return static_cast<int>(textures2.size() - 1);
}
