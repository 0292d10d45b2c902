// The entry of the model file reader: the common header, the dispatch to the format readers and
// the bounded reading helpers they share.
#include "modfile/ModelFileReader.h"

#include "modfile/ModelFileManager.h"
#include "modfile/ReaderInternal.h"
#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "platform/PathPieces.h"
#include "platform/Text.h"

#include <algorithm>
#include <fstream>

namespace ModelFileRead {

bool ModelReadContext::Skip(std::uint64_t bytes) {
    return ReadRecords(bytes, 1, [](const std::uint8_t*) { return true; });
}

bool ModelReadContext::CheckCount(std::int64_t count, std::uint64_t minRecordBytes, const char* what) {
    if (count < 0)
        return Fail(Platform::FormatText("negative count %lld in %s", static_cast<long long>(count), what));
    const std::uint64_t left = BytesLeft();
    if (minRecordBytes > 0 && static_cast<std::uint64_t>(count) > left / minRecordBytes)
        return Fail(Platform::FormatText("count %lld in %s does not fit in the %llu bytes left",
                                         static_cast<long long>(count), what,
                                         static_cast<unsigned long long>(left)));
    return true;
}

bool ModelReadContext::AddNode(std::uint64_t count) {
    if (count > NodesLeft())
        return Fail(Platform::FormatText("the node tree needs more than %llu MB (over %llu nodes)",
                                         static_cast<unsigned long long>(nodeBudgetBytes >> 20),
                                         static_cast<unsigned long long>(maxNodeCount)));
    nodeCount += count;
    return true;
}

bool OpenModelFile(ModelReadContext& context) {
    std::string why;
    if (!context.stream.Open(context.path, CDataFile::OpenMode::Read, &why))
        return context.Fail(why);
    context.fileIndex = CModelFileManager::Shared().GetFileIndex(context.path);
    return true;
}

namespace {

// A file with neither format's tag is usually some other file given by mistake: say what it looks like.
std::string DescribeForeignFile(const std::string& path, std::uint32_t tag) {
    std::ifstream in(path, std::ios::binary);
    std::string head(512, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    std::string looks;
    if (head.compare(0, 4, "glTF") == 0)
        looks = "it is a binary glTF file (.glb), which is already converted";
    else if (Platform::SniffPictureFormat(head) != Platform::PictureFormat::Unknown)
        looks = "it is a picture";
    else if (Platform::IsValidUtf8(head.substr(0, head.size() > 8 ? head.size() - 4 : head.size())) &&
             std::none_of(head.begin(), head.end(), [](char c) { return c == '\0'; }))
        looks = "it is a text file";
    else
        looks = Platform::FormatText(
            "its format tag 0x%08X is neither format A's (0x%08X) nor format B's (0x%08X)", tag, formatTagA,
            formatTagB);
    return "not a .mod model file: " + looks;
}

bool ReadHeader(const std::string& path, std::uint32_t& version, std::uint32_t& tag, std::string& why) {
    CDataFile header;
    if (!header.Open(path, CDataFile::OpenMode::Read, &why))
        return false;
    version = 0;
    tag = formatTagA; // format A before version 101 has no tag
    if (!header.ReadDword(version)) {
        why = "too short for a model file";
        return false;
    }
    if (version >= 101 && !header.ReadDword(tag)) {
        why = "truncated in the header";
        return false;
    }
    return true;
}

// The common header and the dispatch to the format readers.
bool ReadHeaderAndFormat(ModelReadContext& context, SceneNode& root) {
    const std::string& path = context.path;
    std::uint32_t tag = formatTagA;
    {
        std::uint32_t version = 0;
        std::string why;
        if (!ReadHeader(path, version, tag, why))
            return context.Fail(why);
    }
    if (tag == formatTagA) {
        context.isTemporaryModel = KVTessaModelManager::GetFileName(path) == temporaryModelName;
        return ReadFormatA(context, root);
    }
    if (tag == formatTagB)
        return ReadFormatB(context, root);
    return context.Fail(DescribeForeignFile(path, tag));
}

} // namespace

bool ReadModelFileFormat(const std::string& path, char& format, std::uint32_t& version, std::string* error) {
    std::uint32_t tag = 0;
    std::string why;
    if (!ReadHeader(path, version, tag, why)) {
        if (error)
            *error = why;
        return false;
    }
    if (tag != formatTagA && tag != formatTagB) {
        if (error)
            *error = DescribeForeignFile(path, tag);
        return false;
    }
    format = tag == formatTagA ? 'A' : 'B';
    return true;
}

bool CModelFileReader_Main::ReadModelFile(const std::string& path, SceneNode& root, std::string* error) {
    // Each read starts with empty texture caches.
    CTexturePathResolver textures(path);
    ModelReadContext context;
    context.path = path;
    context.textures = &textures;

    auto finish = [&](bool ok) {
        if (error)
            *error = ok ? std::string()
                        : (context.reason.empty() ? std::string("unreadable model file") : context.reason);
        return ok;
    };

    // The budgets keep every hostile file far below the memory a machine has; this is the last line
    // for a machine that has even less, so that it too gets a reason instead of an abort.
    try {
        return finish(ReadHeaderAndFormat(context, root));
    } catch (const std::bad_alloc&) {
        return finish(context.Fail("out of memory while reading the model"));
    }
}

} // namespace ModelFileRead
