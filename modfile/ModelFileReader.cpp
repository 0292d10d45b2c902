// The entry of the model file reader: the common header, the dispatch to the format readers and
// the bounded reading helpers they share.
#include "modfile/ModelFileReader.h"

#include "modfile/ModelFileManager.h"
#include "modfile/ReaderInternal.h"
#include "platform/PathPieces.h"
#include "platform/Text.h"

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

// The common header and the dispatch to the format readers.
bool ReadHeaderAndFormat(ModelReadContext& context, SceneNode& root) {
    const std::string& path = context.path;
    std::uint32_t tag = formatTagA;
    {
        CDataFile header;
        std::string why;
        if (!header.Open(path, CDataFile::OpenMode::Read, &why))
            return context.Fail(why);
        std::uint32_t version = 0;
        if (!header.ReadDword(version))
            return context.Fail("too short for a model file");
        if (version >= 101 && !header.ReadDword(tag))
            return context.Fail("truncated in the header");
    }
    if (tag == formatTagA) {
        context.isTemporaryModel = KVTessaModelManager::GetFileName(path) == temporaryModelName;
        return ReadFormatA(context, root);
    }
    if (tag == formatTagB)
        return ReadFormatB(context, root);
    return context.Fail(Platform::FormatText("unknown format tag 0x%08X", tag));
}

} // namespace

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
