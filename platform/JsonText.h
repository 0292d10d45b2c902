// JSON documents read from files and databases: one parse with a nesting limit for every reader.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace Platform {

// No document of the system nests deeper than a dozen levels; the limit keeps the recursive walks of
// the JSON library (copies, comparisons, dumps) and of our readers far from the end of the stack.
constexpr int kMaxJsonDepth = 64;

// True when no array or object of `text` lies deeper than `maxDepth` levels. Linear and without
// recursion; the text need not be valid JSON.
bool JsonDepthWithin(std::string_view text, int maxDepth = kMaxJsonDepth);

// A document read: its objects find members by a search tree, so reading stays n log n however many
// members an object has (the member order of nlohmann::ordered_json costs a linear search per
// member). Documents written keep ordered_json where people read the member order.
using JsonDocument = nlohmann::json;

// Parses `text` into `document`; false with a reason (in `error`) for invalid JSON or too deep a
// nesting. Never throws.
bool ParseJsonText(std::string_view text, JsonDocument& document, std::string* error = nullptr);

} // namespace Platform
