// The checked document of a glb file: container and chunks, tables by index over version 1's id-keyed
// dictionaries and version 2's lists, accessors and views checked against the body before a pointer
// into it is formed, meshes resolved once however many nodes use them, and the scene's walk.
#include "sandbox/scene/GlbDocument.h"

#include "sandbox/scene/GlbModel.h"

#include "platform/Text.h"

#include <Eigen/Geometry>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace Sandbox {
namespace {

// The readers copy multi-byte fields with memcpy and never swap bytes, so header numbers, indices
// and positions would all come out wrong on a big-endian machine. The build stops there instead.
static_assert(std::endian::native == std::endian::little, "the body is read in place as little-endian");

using Json = Platform::JsonDocument;
using Platform::FormatText;

// Version 1's header is five 4-byte fields: magic, version, length, content length and content
// format. Version 2 keeps the first three and moves the rest into chunks, each with its own 4-byte
// length and 4-byte type.
constexpr std::size_t kHeaderSize1 = 20, kHeaderSize2 = 12, kChunkHeader = 8;
// Compared with values read as little-endian, so 0x4E4F534A is the bytes 4A 53 4F 4E in the file,
// which spell JSON.
constexpr std::uint32_t kChunkJson = 0x4E4F534A, kChunkBin = 0x004E4942;
// JSON numbers above 2^53 are not exact integers; no offset or count of a real file comes near it.
constexpr double kMaxJsonInteger = 9007199254740992.0;
// The fixed id by which version 1 views name the file's own body. Version 2 has no such name and
// uses buffer 0 without a "uri" instead.
constexpr const char* kBinaryBuffer = "binary_glTF";

// Tables up to this size are searched by halves; larger ones get a hash index.
constexpr std::size_t kHashedTable = 64;

// The slot of the table's hash index that holds `id`, or the empty slot where it would go.
std::size_t SlotOf(const GlbDocument::Table& table, std::string_view id) {
    // The table must have been indexed already: the mask works only for a slot count that is a
    // power of two, and with no slots at all it would wrap.
    const std::size_t mask = table.slots.size() - 1;
    std::size_t s = std::hash<std::string_view>()(id) & mask;
    // A slot holds the entry's index plus one, so that 0 can mean empty. The probe moves on past
    // other ids that share the start slot and wraps at the end; it ends because the index keeps
    // empty slots.
    while (table.slots[s] && table.ids[table.slots[s] - 1] != id)
        s = (s + 1) & mask;
    return s;
}

// Indexes the table's ids by hash. Where an id is there twice the later entry stands and the earlier
// is dropped, as a JSON object keeps the last of a repeated member.
void IndexIds(GlbDocument::Table& table) {
    // At most half full, so that a probe ends after a few slots.
    table.slots.assign(std::bit_ceil(2 * table.ids.size()), 0);
    // Entries go in by file order, so a later one with the same id finds the earlier one's slot
    // and overwrites it. For the ids a, b, a the slot of a holds first 1, then 3.
    bool repeated = false;
    for (std::size_t i = 0; i < table.ids.size(); ++i) {
        const std::size_t s = SlotOf(table, table.ids[i]);
        repeated = repeated || table.slots[s];
        table.slots[s] = static_cast<std::uint32_t>(i + 1);
    }
    if (!repeated)
        return;
    // Overwritten entries are the ones no slot points to any more. With a, b, a only the entries 1
    // and 2 stand, which leaves b, a in file order.
    std::vector<bool> stands(table.ids.size(), false);
    for (std::uint32_t slot : table.slots)
        if (slot)
            stands[slot - 1] = true;
    GlbDocument::Table left;
    for (std::uint32_t i = 0; i < table.ids.size(); ++i)
        if (stands[i]) {
            left.items.push_back(table.items[i]);
            left.ids.push_back(table.ids[i]);
        }
    table = std::move(left);
    // Dropping entries shifts the indices, so the slots must be built anew. The ids are now
    // unique, so this second pass finds no repeat and the recursion ends here.
    IndexIds(table);
}

// Builds the document as the JSON library's own parser does (a repeated member: the last one stands),
// except for the members of the top-level "nodes", which go to `nodes` in file order.
class DocumentBuilder {
public:
    // Both targets are held by reference and filled while the parser runs, so they must outlive
    // the builder, and nothing else may change them meanwhile.
    DocumentBuilder(Json& root, std::vector<GlbDocument::NodeEntry>& nodes) : root(root), nodes(nodes) {}

    bool null() { return Put(Json(nullptr)); }
    bool boolean(bool value) { return Put(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return Put(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return Put(Json(value)); }
    bool number_float(Json::number_float_t value, const std::string&) { return Put(Json(value)); }
    bool string(std::string& value) { return Put(Json(std::move(value))); }
    bool binary(Json::binary_t& value) { return Put(Json::binary(std::move(value))); }
    bool start_object(std::size_t) { return Open(Json::value_t::object); }
    bool start_array(std::size_t) { return Open(Json::value_t::array); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    // Chooses where the coming value will land. Inside the top-level "nodes" object a name starts
    // a new entry in the list; elsewhere it makes or finds a member of the innermost open object.
    // Either way Place later writes through the pointer kept here.
    bool key(std::string& name) {
        if (stack.back() == table) {
            nodes.push_back({std::move(name), Json()});
            member = &nodes.back().node;
            return true;
        }
        // A stack of one means that only the root object is open, so a "nodes" deeper down, such
        // as a scene's own list, is stored as an ordinary member.
        if (stack.size() == 1 && name == "nodes") {
            // A repeated "nodes" replaces the one before, whatever either holds.
            nodes.clear();
            table = nullptr;
            tableNext = true;
        }
        member = &(*stack.back())[name];
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // Where a new value goes: the root, the next element of a list, or the member just named. Only the
    // innermost open value grows, so the places of its open ancestors never move.
    Json* Place(Json&& value) {
        // The flag belongs to the very next value and is cleared before anything nested can
        // arrive, or a value inside "nodes" could be taken for the table itself.
        const bool becomesTable = tableNext && stack.size() == 1;
        tableNext = false;
        Json* placed;
        if (stack.empty()) {
            root = std::move(value);
            placed = &root;
        } else if (stack.back() == table && table->is_array()) {
            // Elements of a version 2 list have no id, so the entry's id stays empty and its
            // position in the list is its index.
            nodes.push_back({std::string(), std::move(value)});
            placed = &nodes.back().node;
        } else if (stack.back()->is_array()) {
            stack.back()->push_back(std::move(value));
            placed = &stack.back()->back();
        } else {
            *member = std::move(value);
            placed = member;
        }
        // Only an object or a list becomes the table. A scalar "nodes" stays in the root as it is,
        // where BuildTables can see it and refuse it.
        if (becomesTable && placed->is_structured())
            table = placed;
        return placed;
    }
    bool Put(Json&& value) {
        Place(std::move(value));
        return true;
    }
    bool Open(Json::value_t type) {
        // The container is placed empty and filled through its address, so closing it needs only a
        // pop and no subtree is copied.
        stack.push_back(Place(Json(type)));
        return true;
    }
    bool Close() {
        stack.pop_back();
        return true;
    }

    Json& root;
    std::vector<GlbDocument::NodeEntry>& nodes;
    std::vector<Json*> stack; // the open objects and lists, outermost first
    Json* member = nullptr;   // the member that the last key named
    Json* table = nullptr;    // the top-level "nodes", once opened
    bool tableNext = false;   // the next value is the top-level "nodes"
};

// Returning false lets a caller report and leave in one statement. A null error drops the text,
// which is how optional data is tried without failing the whole file.
bool Fail(std::string* error, const std::string& what) {
    if (error)
        *error = what;
    return false;
}

// Copies the bytes because a field may lie at an unaligned address. The caller must have checked
// that four bytes are there.
std::uint32_t ReadU32(const char* p) {
    std::uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

// Gives null both for a missing member and for a value that is not an object, so that lookups can
// be chained through malformed JSON without throwing.
const Json* Member(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A missing member and one of another type both give an empty string, so a name that is a number
// counts as no name.
std::string StringOf(const Json* value) {
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// A non-negative whole number; a missing member gives `fallback` unless it is required.
bool GetCount(const Json& object, const char* key, bool required, std::uint64_t fallback, std::uint64_t& out,
              const std::string& where, std::string* error) {
    const Json* value = Member(object, key);
    if (!value) {
        if (required)
            return Fail(error, where + " has no \"" + key + "\"");
        out = fallback;
        return true;
    }
    // Whole numbers without a sign keep their integer form; the rest goes through double, so 12.0
    // is accepted as 12, while -1 and 1.5 are refused.
    if (value->is_number_unsigned()) {
        out = value->get<std::uint64_t>();
    } else if (value->is_number()) {
        const double number = value->get<double>();
        // The first test is written as a negation so that it refuses a NaN as well. All of this
        // must come before the cast, since casting a negative or too large double to an integer is
        // undefined.
        if (!(number >= 0.0) || number != std::floor(number) || number > kMaxJsonInteger)
            return Fail(error, where + ": \"" + key + "\" is not a valid count or offset");
        out = static_cast<std::uint64_t>(number);
    } else {
        return Fail(error, where + ": \"" + key + "\" is not a number");
    }
    if (static_cast<double>(out) > kMaxJsonInteger)
        return Fail(error, where + ": \"" + key + "\" is too large");
    return true;
}

// Needs exactly `count` finite numbers. On failure `out` may be partly overwritten, so callers
// give up on the values then.
bool GetNumbers(const Json& value, std::size_t count, double* out) {
    if (!value.is_array() || value.size() != count)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!value[i].is_number())
            return false;
        out[i] = value[i].get<double>();
        if (!std::isfinite(out[i]))
            return false;
    }
    return true;
}

// The JSON text and the body of either version, exactly where the header and chunks put them.
bool SplitContainer(std::string_view bytes, std::uint32_t& version, std::string_view& content,
                    std::string_view& body, std::string* error) {
    // The version decides how long the header is, so it is looked at before its own check, and
    // only if its four bytes exist. An unknown version is measured by the shorter header and
    // refused below.
    const std::size_t header =
        bytes.size() >= 8 && ReadU32(bytes.data() + 4) == 1 ? kHeaderSize1 : kHeaderSize2;
    if (bytes.size() < header)
        return Fail(error, FormatText("%zu bytes are too short for a glb header", bytes.size()));
    if (bytes.substr(0, 4) != "glTF")
        return Fail(error, "not a binary glTF file (no \"glTF\" magic)");
    version = ReadU32(bytes.data() + 4);
    const std::uint32_t length = ReadU32(bytes.data() + 8);
    if (version != 1 && version != 2)
        return Fail(error, FormatText("glb version %u is not supported (only versions 1 and 2)", version));
    // This must come before the version 1 branch, which subtracts the header size from the length;
    // a smaller length would wrap to a huge number there.
    if (length < header)
        return Fail(error, FormatText("header length %u is smaller than the header", length));
    if (length > bytes.size())
        return Fail(error, FormatText("file truncated: the header says %u bytes, the file has %zu", length,
                                      bytes.size()));
    if (version == 1) {
        const std::uint32_t contentLength = ReadU32(bytes.data() + 12);
        const std::uint32_t contentFormat = ReadU32(bytes.data() + 16);
        // With a length of 300 and a content length of 100, the JSON takes bytes 20 to 119 and the
        // body bytes 120 to 299. A content length above 280 is refused, so neither substr can
        // start past the end.
        if (contentLength > length - kHeaderSize1)
            return Fail(error,
                        FormatText("JSON content of %u bytes runs past the end of the file", contentLength));
        if (contentFormat != 0)
            return Fail(error, FormatText("content format %u is not JSON (0)", contentFormat));
        content = bytes.substr(kHeaderSize1, contentLength);
        body = bytes.substr(kHeaderSize1 + contentLength, length - kHeaderSize1 - contentLength);
        return true;
    }
    // Version 2: chunks of a length and a type each; the JSON first, then an optional binary chunk.
    // Chunks of other types behind them are skipped.
    const std::string_view file = bytes.substr(0, length);
    std::size_t at = kHeaderSize2;
    bool haveJson = false;
    body = {};
    while (at < file.size()) {
        // Comparing what is left, instead of adding to `at`, keeps the test free of overflow. It
        // also holds for the chunk length below, after `at` has moved past the chunk's header.
        if (file.size() - at < kChunkHeader)
            return Fail(
                error,
                FormatText("glb version 2: a chunk header at byte %zu runs past the end of the file", at));
        const std::uint32_t chunkLength = ReadU32(file.data() + at);
        const std::uint32_t chunkType = ReadU32(file.data() + at + 4);
        at += kChunkHeader;
        if (chunkLength > file.size() - at)
            return Fail(error, FormatText("glb version 2: a chunk of %u bytes runs past the end of the file",
                                          chunkLength));
        const std::string_view data = file.substr(at, chunkLength);
        at += chunkLength;
        if (!haveJson) {
            if (chunkType != kChunkJson)
                return Fail(error, "glb version 2: the first chunk is not JSON");
            content = data;
            haveJson = true;
        } else if (chunkType == kChunkBin) {
            body = data;
            // The first binary chunk is the body and the walk ends with it, so whatever lies
            // behind it is not looked at.
            break;
        }
    }
    if (!haveJson)
        return Fail(error, "glb version 2: the file has no JSON chunk");
    return true;
}

} // namespace

// Leaves "nodes" in the JSON as an empty object or list, which still shows its kind, while the
// members themselves are in `nodes`. Callers that want the whole document must join the two again
// with JoinGlbContent.
bool ParseGlbContent(std::string_view content, Json& json, std::vector<GlbDocument::NodeEntry>& nodes,
                     std::string* error) {
    json = Json();
    nodes.clear();
    // Counted on the raw text before the parser builds anything, so content nested too deep costs
    // no memory for its values.
    if (!Platform::JsonDepthWithin(content))
        return Fail(error, FormatText("the JSON content: JSON nested deeper than %d levels",
                                      Platform::kMaxJsonDepth));
    DocumentBuilder builder(json, nodes);
    if (!Json::sax_parse(content.begin(), content.end(), &builder)) {
        // The builder writes straight into the caller's objects, so a parse that stops halfway has
        // left a partial document in them. Both are emptied to keep that from being used.
        json = Json();
        nodes.clear();
        return Fail(error, "the JSON content: not valid JSON");
    }
    if (!json.is_object())
        return Fail(error, "the JSON content is not an object");
    return true;
}

// Undoes the split made by the builder. Members of an object are assigned in file order, so of a
// repeated id the last one stands, the same choice that IndexIds makes; list elements are appended
// and keep their index.
Json JoinGlbContent(Json json, std::vector<GlbDocument::NodeEntry> nodes) {
    const auto it = json.is_object() ? json.find("nodes") : json.end();
    if (it == json.end() || !it->is_structured())
        return json;
    for (GlbDocument::NodeEntry& entry : nodes)
        if (it->is_object())
            (*it)[entry.id] = std::move(entry.node);
        else
            it->push_back(std::move(entry.node));
    return json;
}

namespace {

// The sRGB curve: a straight line near black and a power above it. A linear 0.5 becomes about
// 0.735. The input is expected within 0 to 1, which the caller clamps to.
double LinearToSrgb(double value) {
    return value <= 0.0031308 ? 12.92 * value : 1.055 * std::pow(value, 1.0 / 2.4) - 0.055;
}

// glTF is y-up; the scene is z-up. The writer turns z-up data with (x, y, z) -> (x, z, -y), so the
// inverse turn (x, y, z) -> (x, -z, y) after the node matrices gives the data back unchanged.
Eigen::Matrix4d TurnBack() {
    Eigen::Matrix4d turn;
    // The comma form fills row by row: x stays, the new y is -z and the new z is y. The up
    // direction (0, 1, 0) of the file thus becomes (0, 0, 1).
    turn << 1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1;
    return turn;
}

} // namespace

// Does not check `i`; it relies on ResolveAccessor having proved that all elements lie in the body
// and on the caller staying below the count. Anything but the two narrow types is read as 32 bits,
// since ResolveAccessor lets only three index types through.
std::uint32_t GlbIndexAt(const GlbAccessor& indices, std::uint64_t i) {
    const char* p = indices.bytes + i * indices.stride;
    // Through unsigned char, because a plain char may be signed and an index of 200 would turn
    // into a huge number when widened.
    if (indices.componentType == kGlbUByte)
        return static_cast<unsigned char>(*p);
    if (indices.componentType == kGlbUShort) {
        std::uint16_t value;
        std::memcpy(&value, p, 2);
        return value;
    }
    std::uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

// Separate triangles use three elements each; strips and fans add one triangle for each element
// after the second, so 5 elements give 3. The guard keeps 0 or 1 elements from wrapping below
// zero.
std::uint64_t GlbPrimitive::Triangles() const {
    const std::uint64_t elements = Elements();
    if (mode == 4)
        return elements / 3;
    return elements >= 3 ? elements - 2 : 0;
}

// Gives positions in the element order, not vertex numbers: an indexed primitive still has to look
// them up with GlbIndexAt. Triangle 2 is 6, 7, 8 in a plain list, 2, 3, 4 in a strip and 0, 3, 4
// in a fan. `t` must be below Triangles().
std::array<std::uint64_t, 3> GlbPrimitive::Corners(std::uint64_t t) const {
    if (mode == 4)
        return {3 * t, 3 * t + 1, 3 * t + 2};
    return {mode == 5 ? t : 0, t + 1, t + 2};
}

// The built-in limit applies when the variable is unset or empty. A bad value is an error instead
// of a silent fallback, so a mistyped limit gets noticed.
bool GlbSharedBudget(std::uint64_t& bytes, std::string* error) {
    bytes = kMaxGlbModelBytes;
    const char* text = std::getenv(kGlbBudgetVariable);
    if (!text || !*text)
        return true;
    char* end = nullptr;
    const unsigned long long megabytes = std::strtoull(text, &end, 10);
    // The end must be the end of the text, so "64MB" is refused. A number too large for the type
    // comes back as its maximum and fails the upper limit, which also keeps the shift below from
    // overflowing. A value of 64 gives 67108864 bytes.
    if (*end != '\0' || text[0] == '-' || megabytes < 1 || megabytes > (1ull << 20))
        return Fail(error, FormatText("%s=%s is not a number of megabytes from 1 to 1048576",
                                      kGlbBudgetVariable, text));
    bytes = static_cast<std::uint64_t>(megabytes) << 20;
    return true;
}

// Gives the complete JSON of either version without checking tables, buffers or meshes. Exceptions
// from the JSON library are turned into an error text here, so they do not reach the caller.
bool ReadGlbJson(std::string_view bytes, Json& json, std::string* error) {
    std::uint32_t version;
    std::string_view content, body;
    try {
        std::vector<GlbDocument::NodeEntry> nodes;
        if (!SplitContainer(bytes, version, content, body, error) ||
            !ParseGlbContent(content, json, nodes, error))
            return false;
        json = JoinGlbContent(std::move(json), std::move(nodes));
        return true;
    } catch (const std::exception& e) {
        return Fail(error, std::string("unreadable JSON content: ") + e.what());
    }
}

// Starts from an empty document, so one object can parse several files in turn. The body is a view
// into `bytes` and the accessors point into it, so the caller must keep `bytes` alive as long as
// the document is used. Meshes are not resolved here but when Walk first meets them.
bool GlbDocument::Parse(std::string_view bytes, std::string* error) {
    *this = GlbDocument();
    std::string_view content;
    if (!SplitContainer(bytes, version, content, body, error) ||
        !ParseGlbContent(content, json, nodeEntries, error))
        return false;
    // The order matters: looking up views needs the tables, and ResolveView checks against the
    // buffer length that ResolveBuffer sets. ReadMaterials uses both and so comes last.
    if (!BuildTables(error) || !ResolveBuffer(error))
        return false;
    ReadMaterials();
    return true;
}

// The tables hold pointers into `json` and `nodeEntries` and views of their keys, not copies.
// Neither may be changed once the tables are built.
bool GlbDocument::BuildTables(std::string* error) {
    auto build = [&](const char* key, Table& table) {
        const Json* member = Member(json, key);
        // A table the file does not have stays empty and is no error; only a reference into it
        // fails later, in Find.
        if (!member)
            return true;
        if (version == 1 && member->is_object()) {
            // The object keeps its members sorted by id, so the ids come sorted for a binary search.
            table.items.reserve(member->size());
            table.ids.reserve(member->size());
            for (auto it = member->begin(); it != member->end(); ++it) {
                table.items.push_back(&it.value());
                table.ids.emplace_back(it.key());
            }
            if (table.ids.size() > kHashedTable)
                IndexIds(table);
            return true;
        }
        if (version == 2 && member->is_array()) {
            table.items.reserve(member->size());
            for (const Json& item : *member)
                table.items.push_back(&item);
            // Version 2 entries have no ids, but the list is kept as long as the items so that
            // both can be indexed alike.
            table.ids.resize(table.items.size());
            return true;
        }
        return Fail(error, FormatText("\"%s\" is not %s", key, version == 1 ? "an object" : "a list"));
    };
    // The split-off nodes are used only if "nodes" is of the kind its version needs. Any other
    // kind falls through to build, which words the error.
    if (const Json* member = Member(json, "nodes");
        member && member->is_structured() && member->is_object() == (version == 1)) {
        nodeTable.items.reserve(nodeEntries.size());
        nodeTable.ids.reserve(nodeEntries.size());
        for (const NodeEntry& entry : nodeEntries) {
            nodeTable.items.push_back(&entry.node);
            nodeTable.ids.emplace_back(entry.id);
        }
        // Done for any size, unlike the other tables: these ids are in file order and may repeat,
        // so the binary search in Find would miss entries. Even an empty table gets one slot.
        if (version == 1)
            IndexIds(nodeTable);
    } else if (!build("nodes", nodeTable)) {
        return false;
    }
    if (!build("accessors", accessors) || !build("bufferViews", bufferViews) || !build("meshes", meshTable) ||
        !build("materials", materialTable) || !build("textures", textures) || !build("images", imageTable) ||
        !build("scenes", scenes))
        return false;
    meshes.resize(meshTable.items.size());
    for (std::uint32_t i = 0; i < meshes.size(); ++i)
        meshes[i].name =
            version == 1 ? std::string(meshTable.ids[i]) : StringOf(Member(*meshTable.items[i], "name"));
    return true;
}

// Turns a reference from the file into a table index: a string id in version 1, a whole number in
// version 2. It succeeds only for an entry that is an object, so callers may read its members
// straight away. `index` means something only when the result is true.
bool GlbDocument::Find(const Table& table, const Json& id, std::uint32_t& index) const {
    if (version == 1) {
        if (!id.is_string())
            return false;
        const std::string_view key = id.get_ref<const std::string&>();
        if (!table.slots.empty()) {
            const std::uint32_t slot = table.slots[SlotOf(table, key)];
            if (!slot)
                return false;
            index = slot - 1;
            return table.items[index]->is_object();
        }
        // Reached only for tables without a hash index, whose ids come sorted from the JSON
        // object.
        const auto it = std::lower_bound(table.ids.begin(), table.ids.end(), key);
        if (it == table.ids.end() || *it != key)
            return false;
        index = static_cast<std::uint32_t>(it - table.ids.begin());
    } else {
        if (!id.is_number_unsigned() || id.get<std::uint64_t>() >= table.items.size())
            return false;
        index = static_cast<std::uint32_t>(id.get<std::uint64_t>());
    }
    return table.items[index]->is_object();
}

std::string GlbDocument::Name(const Table& table, const char* kind, std::uint32_t index) const {
    if (version == 1)
        return std::string(kind) + " \"" + std::string(table.ids[index]) + "\"";
    return FormatText("%s %u", kind, index);
}

// For ids that did not resolve, so it must cope with any JSON value, not just strings and numbers.
// The cut at 60 characters keeps a huge value from flooding the message.
std::string GlbDocument::IdText(const char* kind, const Json& id) const {
    std::string text = id.is_string() ? "\"" + id.get<std::string>() + "\"" : id.dump();
    if (text.size() > 64)
        text = text.substr(0, 60) + "...";
    return std::string(kind) + " " + text;
}

// Finds the one buffer that is the file's own body and sets how much of it views may use. The body
// may be longer than the buffer, as with padding at the end of a chunk, but not shorter.
bool GlbDocument::ResolveBuffer(std::string* error) {
    const Json* buffers = Member(json, "buffers");
    const Json* buffer = nullptr;
    std::string where;
    if (version == 1) {
        buffer = buffers ? Member(*buffers, kBinaryBuffer) : nullptr;
        where = "buffer \"binary_glTF\"";
    } else if (buffers && buffers->is_array() && !buffers->empty() && (*buffers)[0].is_object() &&
               !Member((*buffers)[0], "uri")) {
        buffer = &(*buffers)[0];
        where = "buffer 0";
    }
    // A file without the body's buffer has no view into it (a model without meshes).
    hasBuffer = buffer != nullptr;
    if (!buffer)
        return true;
    // Version 1 may leave the length out, and the whole body counts then; version 2 must state it.
    if (!GetCount(*buffer, "byteLength", version == 2, body.size(), bufferLength, where, error))
        return false;
    if (bufferLength > body.size())
        return Fail(error,
                    FormatText("%s claims %llu bytes but the body holds %zu (file truncated?)", where.c_str(),
                               static_cast<unsigned long long>(bufferLength), body.size()));
    return true;
}

// On success, offset plus length lies within the buffer, so callers can form pointers or cut the
// body without checking again. A stride of 0 means that none was given.
bool GlbDocument::ResolveView(std::uint32_t index, const std::string& where, std::uint64_t& offset,
                              std::uint64_t& length, std::uint64_t& stride, std::string* error) const {
    const Json& view = *bufferViews.items[index];
    const std::string viewWhere = Name(bufferViews, "buffer view", index);
    const Json* bufferId = Member(view, "buffer");
    const bool inBody =
        bufferId &&
        (version == 1 ? bufferId->is_string() && bufferId->get_ref<const std::string&>() == kBinaryBuffer
                      : bufferId->is_number_unsigned() && bufferId->get<std::uint64_t>() == 0);
    if (!inBody)
        return Fail(error, viewWhere + " (of " + where + ") does not lie in the binary body");
    if (!hasBuffer)
        return Fail(error, viewWhere + " uses the binary body's buffer, which is not declared");
    if (!GetCount(view, "byteOffset", false, 0, offset, viewWhere, error) ||
        !GetCount(view, "byteLength", version == 2, 0, length, viewWhere, error) ||
        !GetCount(view, "byteStride", false, 0, stride, viewWhere, error))
        return false;
    // The first test protects the subtraction in the second. With a body of 100 bytes, offset 90
    // and length 20 fail because only 10 are left, without ever forming 110.
    if (offset > bufferLength || length > bufferLength - offset)
        return Fail(error, FormatText("%s (offset %llu, length %llu) runs past the body of %llu bytes",
                                      viewWhere.c_str(), static_cast<unsigned long long>(offset),
                                      static_cast<unsigned long long>(length),
                                      static_cast<unsigned long long>(bufferLength)));
    return true;
}

// Follows an accessor to its view and on into the body, checks its type against what the caller
// will read, and fills `out` only when everything holds. Afterwards every element below the count
// can be read without further checks.
bool GlbDocument::ResolveAccessor(const Json& id, const char* type, GlbAccessor& out,
                                  std::string* error) const {
    std::uint32_t index;
    if (!Find(accessors, id, index))
        return Fail(error, IdText("accessor", id) + " does not exist");
    const Json& accessor = *accessors.items[index];
    const std::string where = Name(accessors, "accessor", index);
    if (Member(accessor, "sparse"))
        return Fail(error, where + ": sparse accessors are not supported");
    const Json* viewId = Member(accessor, "bufferView");
    if (!viewId)
        return Fail(error, where + " has no \"bufferView\"" +
                               (version == 2 ? " (accessors of zeros are not supported)" : ""));
    std::uint32_t view;
    if (!Find(bufferViews, *viewId, view))
        return Fail(error, IdText("buffer view", *viewId) + " (of " + where + ") does not exist");
    std::uint64_t viewOffset, viewLength, viewStride;
    if (!ResolveView(view, where, viewOffset, viewLength, viewStride, error))
        return false;

    std::uint64_t offset, componentType, count, stride;
    if (!GetCount(accessor, "byteOffset", false, 0, offset, where, error) ||
        !GetCount(accessor, "componentType", true, 0, componentType, where, error) ||
        !GetCount(accessor, "count", true, 0, count, where, error) ||
        !GetCount(accessor, "byteStride", false, 0, stride, where, error))
        return false;
    // Version 2 keeps the stride on the view; version 1 on the accessor.
    if (version == 2)
        stride = viewStride;
    // The type must be exactly what the caller asks for, because the element size below is worked
    // out from the request and not from the file.
    const Json* typeName = Member(accessor, "type");
    if (!typeName || !typeName->is_string() || typeName->get_ref<const std::string&>() != type)
        return Fail(error, where + " must have type \"" + type + "\"");

    std::uint64_t componentSize;
    const std::string_view kind(type);
    const std::uint64_t components = kind == "VEC3" ? 3 : kind == "VEC2" ? 2 : 1;
    // Only indices ask for one component, so the branches below choose among the three index
    // widths, and anything wider has to be float.
    if (components > 1) {
        if (componentType != kGlbFloat)
            return Fail(error, where + (components == 3 ? ": positions" : ": texture coordinates") +
                                   " must be 32-bit floats (5126)");
        componentSize = 4;
    } else if (componentType == kGlbUByte) {
        componentSize = 1;
    } else if (componentType == kGlbUShort) {
        componentSize = 2;
    } else if (componentType == kGlbUInt) {
        componentSize = 4;
    } else {
        return Fail(error, FormatText("%s: index component type %llu is not 5121, 5123 or 5125",
                                      where.c_str(), static_cast<unsigned long long>(componentType)));
    }
    const std::uint64_t elementSize = componentSize * components;
    // No stride means tightly packed elements: 12 bytes for a VEC3 of floats.
    if (stride == 0)
        stride = elementSize;
    if (stride < elementSize)
        return Fail(error, where + ": byte stride is smaller than one element");
    // Checked by division before any pointer is formed, so that no hostile count, offset or stride can
    // overflow the product; an accessor without elements still has its offset inside the view.
    if (offset > viewLength || (count > 0 && (elementSize > viewLength - offset ||
                                              (count - 1) > (viewLength - offset - elementSize) / stride)))
        return Fail(error, FormatText("%s: %llu elements from offset %llu run past %s (%llu bytes)",
                                      where.c_str(), static_cast<unsigned long long>(count),
                                      static_cast<unsigned long long>(offset),
                                      Name(bufferViews, "buffer view", view).c_str(),
                                      static_cast<unsigned long long>(viewLength)));
    // The last element needs only its own size, not a whole stride. With a view of 48 bytes,
    // offset 0, stride 16 and 12-byte elements, (48 - 0 - 12) / 16 is 2, so three elements fit and
    // a fourth is refused above.
    out.bytes = body.data() + viewOffset + offset;
    out.count = count;
    out.stride = stride;
    out.componentType = static_cast<std::uint32_t>(componentType);
    return true;
}

// Fills the mesh's primitives the first time a node uses it; later calls return at once. Index
// values are not read here, only their place in the body, so CheckIndices still has to run before
// the triangles are used.
bool GlbDocument::ResolveMesh(std::uint32_t index, std::string* error) {
    GlbMeshPrimitives& mesh = meshes[index];
    if (mesh.resolved)
        return true;
    const std::string where = Name(meshTable, "mesh", index);
    const Json* primitives = Member(*meshTable.items[index], "primitives");
    if (primitives && !primitives->is_array())
        return Fail(error, where + ": \"primitives\" is not a list");
    for (const Json& item : primitives ? *primitives : Json::array()) {
        std::uint64_t mode;
        // The default mode 4 is separate triangles. An item that is no object also gets it, and is
        // then refused for its missing POSITION.
        if (!GetCount(item, "mode", false, 4, mode, where, error))
            return false;
        if (mode <= 3)
            continue; // points and lines have no surface
        if (mode > 6)
            return Fail(error, FormatText("%s: unknown primitive mode %llu", where.c_str(),
                                          static_cast<unsigned long long>(mode)));
        const Json* attributes = Member(item, "attributes");
        const Json* position = attributes ? Member(*attributes, "POSITION") : nullptr;
        if (!position)
            return Fail(error, where + ": a primitive has no POSITION");
        GlbPrimitive primitive;
        primitive.mode = static_cast<int>(mode);
        if (!ResolveAccessor(*position, "VEC3", primitive.positions, error))
            return false;
        if (const Json* indices = Member(item, "indices")) {
            primitive.indexed = true;
            if (!ResolveAccessor(*indices, "SCALAR", primitive.indices, error))
                return false;
        }
        // Texture coordinates only colour the drawing: ones that cannot be used leave the part plain.
        if (const Json* texcoord = Member(*attributes, "TEXCOORD_0"))
            primitive.textured = ResolveAccessor(*texcoord, "VEC2", primitive.texcoords, nullptr) &&
                                 primitive.texcoords.count >= primitive.positions.count;
        std::uint32_t material;
        // A material that does not resolve is no error; the primitive keeps its default material.
        if (const Json* id = Member(item, "material"); id && Find(materialTable, *id, material))
            primitive.material = static_cast<int>(material);

        mesh.primitives.push_back(primitive);
    }
    // Set only after the last primitive, so a mesh that failed partway is never taken for a
    // finished one.
    mesh.resolved = true;
    return true;
}

// Once per mesh, however many nodes draw it, and after the budget has passed the uses: the readers rely
// on whole triangles and on every index being in range.
bool GlbDocument::CheckIndices(std::uint32_t index, std::string* error) const {
    for (const GlbPrimitive& primitive : meshes[index].primitives) {
        // Elements are what the triangles are counted from, so the test for whole triangles covers
        // primitives with and without indices.
        const std::uint64_t elements = primitive.Elements();
        if (primitive.mode == 4 && elements % 3 != 0)
            return Fail(error, FormatText("%s: %llu indices do not make whole triangles",
                                          Name(meshTable, "mesh", index).c_str(),
                                          static_cast<unsigned long long>(elements)));
        // A strip or fan with fewer than three elements draws nothing, so its indices are never
        // followed and need no check.
        if (primitive.indexed && primitive.Triangles() > 0)
            for (std::uint64_t i = 0; i < elements; ++i)
                if (const std::uint32_t value = GlbIndexAt(primitive.indices, i);
                    value >= primitive.positions.count)
                    return Fail(error,
                                FormatText("%s: index %u is out of range (%llu positions)",
                                           Name(meshTable, "mesh", index).c_str(), value,
                                           static_cast<unsigned long long>(primitive.positions.count)));
    }
    return true;
}

// Gives the node's local transform. A "matrix" wins over the separate parts, and parts that are
// missing keep their neutral values: no shift, no turn and scale 1.
bool GlbDocument::NodeMatrix(std::uint32_t index, const NodeMembers& node, Eigen::Matrix4d& matrix,
                             std::string* error) const {
    if (node.matrix) {
        double values[16];
        if (!GetNumbers(*node.matrix, 16, values))
            return Fail(error, Name(nodeTable, "node", index) + ": \"matrix\" must be 16 numbers");
        matrix = Eigen::Map<const Eigen::Matrix4d>(values); // column-major, as Eigen's default
        // Transform uses only the upper three rows, so a matrix with any other last row would be
        // applied wrongly without notice. In the file these are the values at 3, 7, 11 and 15.
        if (matrix.row(3) != Eigen::RowVector4d(0, 0, 0, 1))
            return Fail(error, Name(nodeTable, "node", index) + ": \"matrix\" is not affine");
        return true;
    }
    double t[3] = {0, 0, 0}, r[4] = {0, 0, 0, 1}, s[3] = {1, 1, 1};
    if ((node.translation && !GetNumbers(*node.translation, 3, t)) ||
        (node.rotation && !GetNumbers(*node.rotation, 4, r)) ||
        (node.scale && !GetNumbers(*node.scale, 3, s)))
        return Fail(error,
                    Name(nodeTable, "node", index) + ": bad \"translation\", \"rotation\" or \"scale\"");
    Eigen::Quaterniond q(r[3], r[0], r[1], r[2]); // glTF stores x, y, z, w
    // A quaternion of length zero cannot be normalized; any other length is accepted and scaled to
    // 1.
    if (!(q.norm() > 0.0))
        return Fail(error, Name(nodeTable, "node", index) + ": \"rotation\" is not a rotation");
    // The point is scaled first, then rotated, then moved. With scale 2 and translation (10, 0, 0)
    // the point (1, 0, 0) lands at (12, 0, 0).
    const Eigen::Affine3d transform =
        Eigen::Translation3d(t[0], t[1], t[2]) * q.normalized() * Eigen::Scaling(s[0], s[1], s[2]);
    matrix = transform.matrix();
    return true;
}

// The scene the file names comes first, then the first in the table, then the nodes without a
// parent. A named scene that does not exist is an error, while a scene without "nodes" is simply
// empty.
bool GlbDocument::SceneRoots(std::vector<std::uint32_t>& roots, std::string* error) const {
    const Json* scene = nullptr;
    if (const Json* sceneId = Member(json, "scene")) {
        std::uint32_t index;
        if (!Find(scenes, *sceneId, index))
            return Fail(error, IdText("scene", *sceneId) + " does not exist");
        scene = scenes.items[index];
    } else if (!scenes.items.empty()) {
        scene = scenes.items.front();
    }
    if (scene) {
        const Json* nodes = Member(*scene, "nodes");
        if (!nodes)
            return true;
        if (!nodes->is_array())
            return Fail(error, "the scene's \"nodes\" is not a list");
        roots.reserve(nodes->size());
        for (const Json& id : *nodes) {
            std::uint32_t index;
            if (!Find(nodeTable, id, index))
                return Fail(error, IdText("node", id) + " does not exist");
            roots.push_back(index);
        }
        return true;
    }
    // No scene at all: every node that is nobody's child is drawn.
    std::vector<bool> child(nodeTable.items.size(), false);
    // Children that are malformed or do not exist are passed over here; Walk reports them if it
    // reaches the node that lists them.
    for (const Json* node : nodeTable.items)
        if (const Json* list = Member(*node, "children"); list && list->is_array())
            for (const Json& id : *list)
                if (std::uint32_t index; Find(nodeTable, id, index))
                    child[index] = true;
    for (std::uint32_t i = 0; i < child.size(); ++i)
        if (!child[i] && nodeTable.items[i]->is_object())
            roots.push_back(i);
    return true;
}

// Lists each drawing of a mesh with its world matrix, depth first from the scene's roots. Meshes
// are resolved on the way, and the cost of drawing them repeatedly is held against the budget
// before the caller expands anything.
bool GlbDocument::Walk(const GlbCosts& costs, std::vector<GlbMeshUse>& uses, std::string* error) {
    uses.clear();
    const std::size_t nodeCount = nodeTable.items.size();
    // Refused before the walk: more nodes than visits would stop the walk in any case.
    if (nodeCount > kMaxGlbNodeVisits)
        return Fail(error, FormatText("the node hierarchy is too large (%zu nodes, at most %llu)", nodeCount,
                                      static_cast<unsigned long long>(kMaxGlbNodeVisits)));
    std::uint64_t budget;
    if (!GlbSharedBudget(budget, error))
        return false;
    std::vector<std::uint32_t> roots;
    if (!SceneRoots(roots, error))
        return false;

    struct Pending {
        std::uint32_t node;
        std::size_t depth;
        Eigen::Matrix4d parent;
    };
    // One root at a time, so that the stack holds one path's pending children, not every root.
    std::vector<Pending> stack;
    // Serves as the parent of every root, so it ends up leftmost in each world matrix and is
    // applied after all the node transforms.
    const Eigen::Matrix4d turnBack = TurnBack();
    std::size_t nextRoot = 0;
    std::vector<bool> used(meshes.size(), false);
    uses.reserve(std::min<std::size_t>(nodeCount, kMaxGlbNodeVisits));
    std::uint64_t visits = 0, shared = 0;
    auto addUse = [&](const Json& id, const Eigen::Matrix4d& world) {
        std::uint32_t mesh;
        if (!Find(meshTable, id, mesh))
            return Fail(error, IdText("mesh", id) + " does not exist");
        if (!ResolveMesh(mesh, error))
            return false;
        // Each term is bounded by the body (or by the budget already checked), so the sum cannot wrap.
        shared += sizeof(GlbMeshUse);
        // The first use of a mesh costs only its record; each further use pays for its vertices
        // and triangles again. With costs of 12 and 4, a mesh of 1000 positions and 500 triangles
        // adds 14000 bytes for every repeat, so 28000 for three uses.
        if (used[mesh])
            for (const GlbPrimitive& primitive : meshes[mesh].primitives)
                shared +=
                    primitive.positions.count * costs.perVertex + primitive.Triangles() * costs.perTriangle;
        used[mesh] = true;
        if (shared > budget)
            return Fail(error,
                        FormatText("the model needs more than %llu MB once its shared meshes are expanded "
                                   "(%s raises the limit)",
                                   static_cast<unsigned long long>(budget >> 20), kGlbBudgetVariable));
        uses.push_back({mesh, world});
        return true;
    };
    while (!stack.empty() || nextRoot < roots.size()) {
        if (stack.empty())
            stack.push_back({roots[nextRoot++], 0, turnBack});
        // A copy, not a reference: the pop and the pushes of the children below would leave a
        // reference dangling.
        const Pending pending = stack.back();
        stack.pop_back();
        // A path longer than the number of nodes repeats a node.
        if (pending.depth > nodeCount)
            return Fail(error, "the node hierarchy is cyclic");
        // Sub-trees may be shared and are walked once for each parent, so ten levels of nodes that
        // each list the next one twice already give about a thousand visits. The depth test does
        // not catch that, because no node repeats on a path.
        if (++visits > kMaxGlbNodeVisits)
            return Fail(error, "the node hierarchy is too large (shared sub-trees)");
        // One pass over the node's members instead of a search for each one that may be there.
        NodeMembers node;
        for (auto it = nodeTable.items[pending.node]->begin(); it != nodeTable.items[pending.node]->end();
             ++it) {
            const std::string& key = it.key();
            const Json* value = &it.value();
            if (key == "matrix")
                node.matrix = value;
            else if (key == "translation")
                node.translation = value;
            else if (key == "rotation")
                node.rotation = value;
            else if (key == "scale")
                node.scale = value;
            else if (key == (version == 1 ? "meshes" : "mesh"))
                node.meshes = value;
            else if (key == "children")
                node.children = value;
        }
        // A node without any transform members takes over its parent's matrix and skips building
        // an identity and multiplying by it.
        Eigen::Matrix4d world = pending.parent;
        if (node.matrix || node.translation || node.rotation || node.scale) {
            Eigen::Matrix4d local;
            if (!NodeMatrix(pending.node, node, local, error))
                return false;
            world = pending.parent * local;
        }
        if (version == 1 && node.meshes) {
            if (!node.meshes->is_array())
                return Fail(error, Name(nodeTable, "node", pending.node) + ": \"meshes\" is not a list");
            for (const Json& id : *node.meshes)
                if (!addUse(id, world))
                    return false;
        } else if (node.meshes && !addUse(*node.meshes, world)) {
            return false;
        }
        if (const Json* children = node.children) {
            if (!children->is_array())
                return Fail(error, Name(nodeTable, "node", pending.node) + ": \"children\" is not a list");
            // Pushed last to first, so that the stack hands them out in file order and the uses
            // come out in that order too.
            for (auto it = children->rbegin(); it != children->rend(); ++it) {
                std::uint32_t child;
                if (!Find(nodeTable, *it, child))
                    return Fail(error, IdText("node", *it) + " does not exist");
                stack.push_back({child, pending.depth + 1, world});
            }
        }
    }
    // Only meshes that are drawn are checked. One that no visited node uses is never resolved, so
    // faults in it do not stop the model from loading.
    for (std::uint32_t mesh = 0; mesh < used.size(); ++mesh)
        if (used[mesh] && !CheckIndices(mesh, error))
            return false;
    return true;
}

// Returns false when a coordinate does not fit a float; `out` may hold the earlier coordinates by
// then. The position is copied first because a stride can put it at an unaligned address.
bool GlbDocument::Transform(const Eigen::Matrix4d& matrix, const char* position, float out[3]) {
    float xyz[3];
    std::memcpy(xyz, position, sizeof xyz);
    const Eigen::Vector3d p = matrix.topLeftCorner<3, 3>() * Eigen::Vector3d(xyz[0], xyz[1], xyz[2]) +
                              matrix.topRightCorner<3, 1>();
    // Finite as a double is not enough: what is kept is a float.
    for (int i = 0; i < 3; ++i) {
        // Negated so that a NaN, which fails every comparison, is refused along with infinities
        // and values that are too large.
        if (!(std::fabs(p[i]) <= static_cast<double>(FLT_MAX)))
            return false;
        out[i] = static_cast<float>(p[i]);
    }
    return true;
}

// Nothing in here fails the file: a reference that does not resolve leaves its field at the
// default. Images are read before the materials that refer to them by index.
void GlbDocument::ReadMaterials() {
    images.resize(imageTable.items.size());
    for (std::uint32_t i = 0; i < images.size(); ++i) {
        const Json& item = *imageTable.items[i];
        GlbImage& image = images[i];
        image.name = version == 1 ? std::string(imageTable.ids[i]) : StringOf(Member(item, "name"));
        const Json* source = &item;
        if (version == 1) {
            const Json* extensions = Member(item, "extensions");
            // Version 1 keeps the view and the type of an embedded image in this extension's
            // object, while version 2 has them on the image itself. An image without the extension
            // keeps only its name.
            source = extensions ? Member(*extensions, "KHR_binary_glTF") : nullptr;
        }
        if (!source)
            continue;
        image.mimeType = StringOf(Member(*source, "mimeType"));
        std::uint32_t view;
        std::uint64_t offset, length, stride;
        if (const Json* id = Member(*source, "bufferView");
            id && Find(bufferViews, *id, view) && ResolveView(view, "image", offset, length, stride, nullptr))
            image.bytes = body.substr(offset, length);
    }

    materials.resize(materialTable.items.size());
    for (std::uint32_t i = 0; i < materials.size(); ++i) {
        const Json& item = *materialTable.items[i];
        GlbMaterial& material = materials[i];
        material.name = version == 1 ? std::string(materialTable.ids[i]) : StringOf(Member(item, "name"));
        material.technique = StringOf(Member(item, "technique"));
        const Json* colour = nullptr;
        const Json* textureId = nullptr;
        if (version == 1) {
            if (const Json* values = Member(item, "values")) {
                colour = Member(*values, "Mtl_diffuse");
                textureId = Member(*values, "Mtl_tex");
            }
        } else if (const Json* pbr = Member(item, "pbrMetallicRoughness")) {
            colour = Member(*pbr, "baseColorFactor");
            if (const Json* texture = Member(*pbr, "baseColorTexture"))
                textureId = Member(*texture, "index");
        }
        // Fewer than three components do not make a colour and are ignored. A fourth one is the
        // alpha; without it, or for a component that is not a number, the material's default
        // stays.
        if (colour && colour->is_array() && colour->size() >= 3) {
            material.hasColour = true;
            for (std::size_t c = 0; c < std::min<std::size_t>(4, colour->size()); ++c)
                if ((*colour)[c].is_number()) {
                    // Clamped first, since the conversion is meant for 0 to 1. Alpha is not a
                    // colour channel and is stored without the curve.
                    const double value = std::clamp((*colour)[c].get<double>(), 0.0, 1.0);
                    // Version 2's factor is linear; version 1's diffuse, like the drawing, is sRGB.
                    material.colour[c] =
                        static_cast<float>(version == 2 && c < 3 ? LinearToSrgb(value) : value);
                }
        }
        std::uint32_t texture, image;
        if (!textureId || !Find(textures, *textureId, texture))
            continue;
        // The texture's name is kept even if its image cannot be found. Version 2 textures go by
        // their index here, so texture 3 is named "3".
        material.textureName = version == 1 ? std::string(textures.ids[texture]) : std::to_string(texture);
        if (const Json* source = Member(*textures.items[texture], "source");
            source && Find(imageTable, *source, image))
            material.image = static_cast<int>(image);
    }
}

} // namespace Sandbox
