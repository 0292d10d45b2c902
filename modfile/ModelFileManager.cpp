// The model file registry.
#include "modfile/ModelFileManager.h"

#include "platform/Text.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

// The leading decimal integer of a text (optional blanks and sign, then digits), saturated at the
// type's range; 0 when there are no digits.
template <typename T> T LeadingInteger(std::string_view text) {
    std::size_t i = 0;
    // isspace is undefined for negative values other than EOF, and char may be signed, so the byte
    // is cast first.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    unsigned long long magnitude = 0;
    const unsigned long long limit = 1ull << 63;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + static_cast<unsigned>(text[i] - '0');
        if (magnitude > limit) {
            magnitude = limit;
            break;
        }
    }
    // 2^63 has no positive counterpart in long long, so that magnitude maps straight to a limit
    // instead of being cast and negated.
    long long value = negative ? (magnitude == limit ? INT64_MIN : -static_cast<long long>(magnitude))
                               : (magnitude == limit ? INT64_MAX : static_cast<long long>(magnitude));
    // Four-byte results are clamped before the cast: "3000000000" gives 2147483647 rather than a
    // wrapped negative number.
    if constexpr (sizeof(T) == 4) {
        if (value > INT32_MAX)
            return INT32_MAX;
        if (value < INT32_MIN)
            return INT32_MIN;
    }
    return static_cast<T>(value);
}

} // namespace

CModelFileManager& CModelFileManager::Shared() {
    static CModelFileManager registry;
    return registry;
}

// Indices handed out earlier, and group names built from them, go stale here: index 1 then belongs
// to the next path asked for.
void CModelFileManager::Reset() {
    indexByPath.clear();
    pathByIndex.clear();
    materialsByIndex.clear();
    nextIndex = 1;
    missingTextures.clear();
}

void CModelFileManager::NoteMissingTexture(const std::string& storedName) {
    if (std::find(missingTextures.begin(), missingTextures.end(), storedName) == missingTextures.end())
        missingTextures.push_back(storedName);
}

std::int32_t CModelFileManager::GetFileIndex(const std::string& path) {
    std::string key = Platform::ReverseCharacters(path);
    auto found = indexByPath.find(key);
    if (found != indexByPath.end())
        return found->second;
    std::int32_t index = nextIndex++;
    indexByPath.emplace(key, index);
    pathByIndex.emplace(index, key);
    // operator[] creates the empty table; without it RegisterMaterial would refuse this index.
    materialsByIndex[index];
    return index;
}

bool CModelFileManager::RegisterMaterial(std::int32_t fileIndex, const ModelMaterial& material) {
    // find, unlike operator[], adds no table for an unknown index.
    auto table = materialsByIndex.find(fileIndex);
    if (table == materialsByIndex.end())
        return false;
    return table->second.emplace(material.id, material).second;
}

bool CModelFileManager::FindMaterial(std::int32_t fileIndex, std::uint64_t materialId,
                                     ModelMaterial& material) const {
    auto table = materialsByIndex.find(fileIndex);
    if (table == materialsByIndex.end())
        return false;
    auto found = table->second.find(materialId);
    if (found == table->second.end())
        return false;
    // The caller gets a copy; its object stays untouched when either lookup fails.
    material = found->second;
    return true;
}

std::string CModelFileManager::MakeGroupName(std::int32_t fileIndex, std::uint64_t materialId) {
    // The mask keeps the number within what %u prints: file 2 and id 4294967301 (2^32 + 5) give
    // "3dsms[2][5]".
    return Platform::FormatText("%s[%d][%u]", groupPrefix, fileIndex,
                                static_cast<unsigned>(materialId & 0xFFFFFFFFu));
}

bool CModelFileManager::ParseGroupName(const std::string& name, std::int32_t& fileIndex,
                                       std::uint64_t& materialId) {
    // The prefix and the "[" after it: at least seven characters, the rest split at every "[".
    if (name.size() < 7 || name.compare(0, 5, groupPrefix) != 0)
        return false;
    // For "3dsms[2][5]_MaterialGroup" the rest is "2][5]_MaterialGroup", which splits into "2]"
    // and "5]_MaterialGroup". A further "[" with text after it makes a third piece, and the name
    // is refused.
    std::string_view rest = std::string_view(name).substr(6);
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t bracket; (bracket = rest.find('[', start)) != std::string_view::npos;
         start = bracket + 1)
        pieces.push_back(rest.substr(start, bracket - start));
    if (start < rest.size())
        pieces.push_back(rest.substr(start));
    if (pieces.size() != 2)
        return false;
    // LeadingInteger stops at the first non-digit, so the bracket and the suffix need no trimming.
    // Both outputs are written after the last check, so a refused name leaves them unchanged.
    fileIndex = LeadingInteger<std::int32_t>(pieces[0]);
    // Read as 64 bits because a low half such as 4000000000 exceeds the signed 32-bit range.
    materialId = static_cast<std::uint64_t>(LeadingInteger<std::int64_t>(pieces[1]));
    return true;
}
