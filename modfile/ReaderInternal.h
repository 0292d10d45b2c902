// What the two format readers share: the state of one read, bounded reading helpers and the
// texture path resolution.
#pragma once

#include "modfile/DataFile.h"
#include "modfile/ModelMaterial.h"
#include "modfile/SceneNode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace ModelFileRead {

constexpr std::uint32_t formatTagA = 0x013304F3; // 20120819
constexpr std::uint32_t formatTagB = 0x0133511A; // 20140314
constexpr const char* temporaryModelName = "{D6EF26C2-E070-403A-9E04-1D24C2A3A507}.mod";

// Limits against hostile files: nesting beyond these fails the read instead of exhausting the
// stack, and the node budget keeps a file of nothing but empty entries from costing gigabytes: a
// skipped legacy child is one byte in the file and a whole node record in memory. A child list
// that grows by doubling may briefly hold half as much again as the budget.
constexpr int maxNodeDepth = 256;
constexpr int maxMaterialDepth = 16;
constexpr std::uint64_t nodeBudgetBytes = 128u << 20;
constexpr std::uint64_t maxNodeCount = nodeBudgetBytes / sizeof(SceneNode);

// Records are read in batches of at most this many through one reused buffer.
constexpr std::uint64_t batchRecords = 102400;
constexpr std::uint64_t batchBytesLimit = 16u << 20;

// Stored texture names to usable paths: the name itself when it opens, else the first file of the
// same name (without regard to ASCII case) in the model's folder, its own files before those of its
// sub-folders, in name order. Every name is resolved once per read.
class CTexturePathResolver {
public:
    explicit CTexturePathResolver(const std::string& modelPath);
    std::string Resolve(const std::string& storedName);

private:
    void IndexFolder(const std::string& folder, int depth);

    std::string modelFolder;
    std::map<std::string, std::string> cache;
    bool indexed = false;
    // Lower-case file name to the first path found with it, in search order.
    std::map<std::string, std::string> firstByName;
};

struct ModelReadContext {
    std::string path;
    CDataFile stream;
    std::uint32_t version = 0;
    std::array<float, 3> origin{};
    std::int32_t uvChannelId = 0;
    std::int32_t fileIndex = 0;
    bool isTemporaryModel = false;
    std::vector<ModelMaterial> materials;
    CTexturePathResolver* textures = nullptr;

    // The first failure's reason, and what was being read (for "truncated in ...").
    std::string reason;
    const char* section = "the header";
    std::uint64_t nodeCount = 0;
    std::vector<std::uint8_t> batch;

    bool Fail(const std::string& why) {
        if (reason.empty())
            reason = why;
        return false;
    }
    bool Truncated() { return Fail(std::string("truncated in ") + section); }

    std::uint64_t BytesLeft() {
        std::uint64_t length = stream.GetLength(), position = stream.GetPosition();
        return length > position ? length - position : 0;
    }

    template <typename T> bool Read(T& value) {
        return stream.ReadBytes(&value, sizeof value) || Truncated();
    }
    bool ReadBool(bool& value) { return stream.ReadBool(value) || Truncated(); }
    bool ReadString(std::string& text) { return stream.ReadString(text) || Truncated(); }
    bool Skip(std::uint64_t bytes);

    // A count of records of at least `minRecordBytes` each must fit in the bytes left.
    bool CheckCount(std::int64_t count, std::uint64_t minRecordBytes, const char* what);
    // Counts new nodes against the budget.
    bool AddNode(std::uint64_t count = 1);
    std::uint64_t NodesLeft() const { return maxNodeCount - std::min(nodeCount, maxNodeCount); }

    // Reads `count` records of `recordBytes` in bounded batches and hands each to visit(const
    // std::uint8_t*), which returns false (after calling Fail) to stop. One buffer, reused.
    template <typename Visit> bool ReadRecords(std::uint64_t count, std::size_t recordBytes, Visit&& visit) {
        const std::uint64_t perBatch =
            std::max<std::uint64_t>(1, std::min<std::uint64_t>(batchRecords, batchBytesLimit / recordBytes));
        while (count > 0) {
            const std::uint64_t n = std::min(count, perBatch);
            const std::size_t bytes = static_cast<std::size_t>(n * recordBytes);
            if (batch.size() < bytes)
                batch.resize(bytes);
            if (!stream.ReadBytes(batch.data(), bytes))
                return Truncated();
            const std::uint8_t* record = batch.data();
            for (std::uint64_t i = 0; i < n; ++i, record += recordBytes)
                if (!visit(record))
                    return false;
            count -= n;
        }
        return true;
    }
};

// Keeps `section` for the lifetime of a scope and restores the caller's afterwards.
class SectionScope {
public:
    SectionScope(ModelReadContext& context, const char* section) : context(context), saved(context.section) {
        context.section = section;
    }
    ~SectionScope() { context.section = saved; }
    SectionScope(const SectionScope&) = delete;
    SectionScope& operator=(const SectionScope&) = delete;

private:
    ModelReadContext& context;
    const char* saved;
};

template <typename T> inline T LoadValue(const std::uint8_t* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Opens the context's file and sets its file index; false (with a reason) when it does not open.
bool OpenModelFile(ModelReadContext& context);
bool ReadFormatA(ModelReadContext& context, SceneNode& root);
bool ReadFormatB(ModelReadContext& context, SceneNode& root);

} // namespace ModelFileRead
