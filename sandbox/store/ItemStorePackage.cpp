// Writing and reading item packages.
#include "sandbox/store/ItemStorePackage.h"

#include "sandbox/store/WorkspaceFiles.h"

#include "platform/FileSystem.h"
#include "platform/JsonText.h"
#include "platform/Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Sandbox {
namespace {

using Json = nlohmann::ordered_json;

// Packs items and their files into a single binary file and unpacks them again. The layout is a
// 16-byte header, a JSON manifest, and then the bytes of the files back to back; offsets in the
// manifest count from the end of the manifest, so they can be fixed before its length is known.
// The writer checks the items and plans the offsets before it creates the output, then appends the
// files in that same order. The reader checks the whole manifest before it extracts anything. A
// broken manifest fails the package, while an item that merely cannot be used comes back with a
// refusal text and no files.
constexpr char kMagic[4] = {'K', 'V', 'P', 'K'};
// The reader accepts exactly this number, so any change to the layout needs a new one.
constexpr std::uint32_t kVersion = 1;
// Four bytes of magic, four of version and eight of manifest length.
constexpr std::size_t kHeaderSize = 16;
// 1 MiB; files are copied in pieces of this size, so memory use does not grow with the size of a
// model.
constexpr std::size_t kChunk = 1 << 20;

bool Fail(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
    return false;
}

// Extensions become part of extracted file names: letters and digits only.
bool IsSafeExtension(const std::string& extension) {
    // An empty extension passes and means a file name without a suffix. Capitals are refused, as
    // ExtensionOf has already folded them when a package is written.
    if (extension.size() > 10)
        return false;
    for (char c : extension)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// "a/Chair.GLB" gives "glb". Names such as ".hidden", "chair." or "chair.a-b" give an empty
// string, so an odd extension is dropped and does not stop the packing.
std::string ExtensionOf(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return {};
    std::string extension = Platform::ToLowerAscii(name.substr(dot + 1));
    return IsSafeExtension(extension) ? extension : std::string();
}

// Shifting makes the result independent of the machine's byte order: 258 in four bytes becomes 2,
// 1, 0, 0.
void PutLittleEndian(char* out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Starts at the highest byte, so 2, 1, 0, 0 gives 258 again. The input is unsigned because a
// negative char would fill the upper bits with ones.
std::uint64_t GetLittleEndian(const unsigned char* in, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

// Owns the descriptor and closes it on every way out of the function that declares it. A copy
// would close it a second time.
struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
};

bool WriteAll(int fd, const char* data, std::size_t size) {
    return Platform::WriteAll(fd, std::string_view(data, size));
}

// Why a write to the package failed, in the system's words ("File too large", "No space left on
// device"). A write that took nothing without an error is a full device too.
bool WriteFailed(std::string* error, const std::string& packagePath) {
    // Relies on the caller having set errno to 0 just before the write; otherwise an old error
    // could be reported as the cause.
    const int code = errno != 0 ? errno : ENOSPC;
    return Fail(error, "cannot write " + packagePath + ": " + std::strerror(code));
}

// Appends exactly `expected` bytes of `path` to `out`; a file that changed size meanwhile fails, and so
// does every write that does not take all it is given.
bool AppendFile(int out, const std::string& packagePath, const std::string& path, std::uint64_t expected,
                std::vector<char>& buffer, std::string* error) {
    // The manifest with its offsets is already written at this point, so one byte more or less
    // here would shift every file that follows. The buffer must not be empty, since a read of 0
    // bytes looks like the end of the file.
    int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return Fail(error, "cannot open " + path + ": " + std::strerror(errno));
    const Closer closer{in};
    std::uint64_t copied = 0;
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Fail(error, "cannot read " + path + ": " + std::strerror(errno));
        if (n == 0)
            break;
        // Checked before writing, which also keeps copied from passing expected, so the
        // subtraction cannot wrap. With 100 expected and 60 copied, a read of 50 exceeds the
        // remaining 40 and fails.
        if (static_cast<std::uint64_t>(n) > expected - copied)
            return Fail(error, path + " changed while it was packed");
        errno = 0;
        if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(n)))
            return WriteFailed(error, packagePath);
        copied += static_cast<std::uint64_t>(n);
    }
    // Catches the file that shrank; one that grew has been caught inside the loop.
    if (copied != expected)
        return Fail(error, path + " changed while it was packed");
    return true;
}

// Reads at a given place without moving the descriptor's position and goes on after short reads.
// Reaching the end too early returns false without setting errno, which the extraction uses to
// choose its message.
bool ReadAt(int fd, std::uint64_t offset, char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// One file as the manifest describes it; offset counts from the first byte after the manifest, not
// from the start of the package.
struct FileSpan {
    std::string key;
    std::string extension;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// An empty refusal means the item can be made and its files will be extracted.
struct ManifestItem {
    std::string name;
    Platform::JsonDocument config;
    std::vector<FileSpan> files;
    std::string refusal;
};

bool IsItemFileKey(const std::string& key) {
    return key == kModelFileKey || key == kPictureFileKey;
}

// What keeps an item that is sound as a manifest entry from being made: a placed item without its
// model cannot be drawn, and an empty file is no model or picture at all.
std::string RefusalOf(const ManifestItem& item) {
    // The first empty file decides the answer, so an item with an empty picture and no model is
    // refused for the picture.
    bool hasModel = false;
    for (const FileSpan& span : item.files) {
        const bool model = span.key == kModelFileKey;
        hasModel = hasModel || model;
        if (span.length == 0)
            return model ? "its model file is empty" : "its preview picture is empty";
    }
    return hasModel ? std::string() : "it has no model file";
}

// Fills items as it goes, so after a failure the list may hold the entries before the bad one and
// has to be thrown away. dataSize is the number of bytes behind the manifest.
bool ParseManifest(const std::string& text, std::uint64_t dataSize, std::vector<ManifestItem>& items,
                   std::string* error) {
    Platform::JsonDocument manifest;
    std::string why;
    if (!Platform::ParseJsonText(text, manifest, &why))
        return Fail(error, "the package manifest is not readable: " + why);
    if (!manifest.is_object() || !manifest.contains("items") || !manifest["items"].is_array())
        return Fail(error, "the package manifest is not a list of items");
    for (const auto& entry : manifest["items"]) {
        std::string where = "package item " + std::to_string(items.size() + 1);
        // Each contains test has to come before its lookup, because operator[] on a const JSON
        // object must not be given a missing key.
        if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() ||
            !entry.contains("config") || !entry["config"].is_object() || !entry.contains("files") ||
            !entry["files"].is_array())
            return Fail(error, where + " lacks its name, config or files");
        ManifestItem item;
        item.name = entry["name"].get<std::string>();
        if (item.name.empty() || !Platform::IsValidUtf8(item.name))
            return Fail(error, where + " has no valid name");
        item.config = entry["config"];
        for (const auto& file : entry["files"]) {
            // Only unsigned numbers are let through: converted to 64 bits without a sign, -1 would
            // turn into an enormous offset.
            if (!file.is_object() || !file.contains("key") || !file["key"].is_string() ||
                !file.contains("extension") || !file["extension"].is_string() || !file.contains("offset") ||
                !file["offset"].is_number_unsigned() || !file.contains("length") ||
                !file["length"].is_number_unsigned())
                return Fail(error, where + " has a malformed file entry");
            FileSpan span{file["key"].get<std::string>(), file["extension"].get<std::string>(),
                          file["offset"].get<std::uint64_t>(), file["length"].get<std::uint64_t>()};
            if (!IsSafeExtension(span.extension))
                return Fail(error, where + " has a file with a bad extension");
            // One file per key and no other keys: an item never uses more than these few files, so
            // a package cannot make the import extract files by the thousand for nothing.
            if (!IsItemFileKey(span.key))
                return Fail(error, where + " has a file whose key is neither " + kModelFileKey + " nor " +
                                       kPictureFileKey);
            for (const FileSpan& other : item.files)
                if (other.key == span.key)
                    return Fail(error, where + " has more than one file of the key " + span.key);
            // Written as a subtraction because offset + length could wrap round and look small.
            // With 100 data bytes and a length of 40, the highest offset allowed is 60.
            if (span.length > dataSize || span.offset > dataSize - span.length)
                return Fail(error, where + " has a file that reaches past the end of the package");
            item.files.push_back(std::move(span));
        }
        item.refusal = RefusalOf(item);
        items.push_back(std::move(item));
    }
    // The writer lays the files back to back; spans that share bytes would let a small package
    // extract without end (every file the whole data again).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    // Empty files take up no bytes and cannot overlap anything, so they are left out.
    for (const ManifestItem& item : items)
        for (const FileSpan& span : item.files)
            if (span.length > 0)
                spans.emplace_back(span.offset, span.length);
    // After sorting, comparing neighbours is enough. (0, 10) and (10, 5) pass, (0, 10) and (9, 5)
    // overlap; the sums cannot wrap, as each span was found to end within the data.
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].first + spans[i - 1].second)
            return Fail(error, "the package's files overlap");
    return true;
}

} // namespace

bool WriteItemPackage(const std::string& packagePath, const std::vector<PackageItem>& items,
                      std::string* error) {
    Json manifestItems = Json::array();
    std::vector<std::pair<std::string, std::uint64_t>> contents; // path, size, in package order
    // Running start of the next file: files of 100 and 50 bytes get the offsets 0 and 100, and a
    // third would start at 150.
    std::uint64_t offset = 0;
    for (const PackageItem& item : items) {
        std::string where = "item \"" + item.name + "\"";
        if (item.name.empty())
            return Fail(error, "an item to pack has no name");
        Platform::JsonDocument config;
        if (!Platform::ParseJsonText(item.json, config) || !config.is_object())
            return Fail(error, where + ": its JSON is not an object");
        Json files = Json::array();
        for (const auto& file : item.files) {
            const std::string &key = file.first, &path = file.second;
            if (!IsItemFileKey(key))
                return Fail(error, where + ": a file has the key \"" + key + "\", neither " + kModelFileKey +
                                       " nor " + kPictureFileKey);
            if (std::count_if(item.files.begin(), item.files.end(),
                              [&](const auto& other) { return other.first == key; }) > 1)
                return Fail(error, where + ": more than one file has the key " + key);
            if (!Platform::IsRegularFile(path))
                return Fail(error, where + ": " + path + " is not a file");
            // This size goes into the manifest and into contents, and AppendFile later holds the
            // file to it.
            std::uint64_t size = Platform::FileSize(path);
            files.push_back(
                {{"key", key}, {"extension", ExtensionOf(path)}, {"offset", offset}, {"length", size}});
            contents.emplace_back(path, size);
            offset += size;
        }
        manifestItems.push_back({{"name", item.name}, {"config", config}, {"files", files}});
    }
    // With the default handler, dump throws on invalid UTF-8; this one puts the replacement
    // character in its place, so a bad name does not end the call with an exception.
    std::string manifest =
        Json{{"items", manifestItems}}.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);

    // Created only after every item has passed, so a refused list does not touch packagePath.
    Platform::AtomicFile file;
    if (!file.Create(packagePath, error))
        return false;
    const int out = file.Descriptor();
    char header[kHeaderSize];
    std::memcpy(header, kMagic, 4);
    PutLittleEndian(header + 4, kVersion, 4);
    PutLittleEndian(header + 8, manifest.size(), 8);
    errno = 0;
    if (!WriteAll(out, header, kHeaderSize) || !WriteAll(out, manifest.data(), manifest.size()))
        return WriteFailed(error, packagePath);
    std::vector<char> buffer(kChunk);
    // contents has the order in which the offsets were given out, and writing in any other order
    // would make the manifest wrong.
    for (const auto& [path, size] : contents)
        if (!AppendFile(out, packagePath, path, size, buffer, error))
            return false;
    // The last data may fail only here (a device that fills up when the data is flushed).
    return file.Commit(error);
}

bool ReadItemPackage(const std::string& packagePath, const std::string& folder,
                     std::vector<PackageItem>& items, std::string* error) {
    int in = ::open(packagePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return Fail(error, "cannot open " + packagePath + ": " + std::strerror(errno));
    const Closer closer{in};
    // Asks the open descriptor and not the path, so the type and size belong to the very file that
    // is read below.
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode))
        return Fail(error, packagePath + " is not a file");
    std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
    unsigned char header[kHeaderSize];
    // The size test comes first and also keeps fileSize - kHeaderSize below from wrapping.
    if (fileSize < kHeaderSize || !ReadAt(in, 0, reinterpret_cast<char*>(header), kHeaderSize) ||
        std::memcmp(header, kMagic, 4) != 0)
        return Fail(error, packagePath + " is not an item package");
    if (GetLittleEndian(header + 4, 4) != kVersion)
        return Fail(error, packagePath + " is an item package of an unknown version");
    std::uint64_t manifestSize = GetLittleEndian(header + 8, 8);
    // Bounds the length before memory is set aside for it: a file of 1000 bytes can hold a
    // manifest of 984 at most, whatever the header claims.
    if (manifestSize > fileSize - kHeaderSize)
        return Fail(error, packagePath + ": the manifest reaches past the end of the file");
    std::string manifest(static_cast<std::size_t>(manifestSize), '\0');
    if (!ReadAt(in, kHeaderSize, manifest.data(), manifest.size()))
        return Fail(error, "cannot read " + packagePath);
    std::uint64_t dataStart = kHeaderSize + manifestSize;
    std::vector<ManifestItem> parsed;
    // Nothing has been written yet, so a bad manifest leaves not even the folder behind.
    if (!ParseManifest(manifest, fileSize - dataStart, parsed, error)) {
        if (error)
            *error = packagePath + ": " + *error;
        return false;
    }

    if (!CreateFolders(folder, error))
        return false;
    std::vector<std::string> extracted;
    // Takes back the files finished so far and returns false for the caller to pass on; the error
    // text must be set before. The folder itself stays.
    auto abandon = [&] {
        for (const std::string& path : extracted)
            Platform::RemoveFile(path);
        return false;
    };
    std::vector<PackageItem> result;
    std::vector<char> buffer(kChunk);
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        PackageItem item;
        item.name = parsed[i].name;
        // The stored object comes back one level down: {"a":1} given to the writer is returned
        // here as {"config":{"a":1}}.
        item.json = Json{{"config", parsed[i].config}}.dump(-1, ' ', false, Json::error_handler_t::replace);
        item.refusal = parsed[i].refusal;
        // A refused item skips this loop but is still added to the result, so the caller can tell
        // why it was left out.
        for (std::size_t j = 0; item.refusal.empty() && j < parsed[i].files.size(); ++j) {
            const FileSpan& span = parsed[i].files[j];
            // The first file of the second item with the extension "glb" becomes "2-1.glb". Only
            // the two numbers and the checked extension form the name; the item's own name stays
            // out of the path.
            std::string target = folder + "/" + std::to_string(i + 1) + "-" + std::to_string(j + 1) +
                                 (span.extension.empty() ? "" : "." + span.extension);
            Platform::AtomicFile file;
            if (!file.Create(target, error))
                return abandon();
            std::uint64_t done = 0;
            bool ok = true;
            // Cleared so that the message below can tell a system error from a package that simply
            // ended, where errno stays 0.
            errno = 0;
            while (ok && done < span.length) {
                // Full buffers first, then the rest: a span of 2.5 MiB is copied as 1, 1 and 0.5
                // MiB.
                std::size_t n =
                    static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), span.length - done));
                ok = ReadAt(in, dataStart + span.offset + done, buffer.data(), n) &&
                     WriteAll(file.Descriptor(), buffer.data(), n);
                done += n;
            }
            if (!ok) {
                Fail(error, "cannot extract " + target + " from " + packagePath + ": " +
                                (errno != 0 ? std::strerror(errno) : "the package ended early"));
                return abandon();
            }
            if (!file.Commit(error))
                return abandon();
            // Listed only once committed, so abandon deals with finished files alone.
            extracted.push_back(target);
            item.files.emplace_back(span.key, target);
        }
        result.push_back(std::move(item));
    }
    // The caller's list is replaced in one go after the last item; until then every failure leaves
    // it as it was.
    items = std::move(result);
    return true;
}

} // namespace Sandbox
