// Small text functions: splitting at a separator and the numeric edit fields the panels share.
#pragma once

#include <string>
#include <vector>

namespace Platform {
class CWnd;
}

namespace KVTessaModelManager {

// The texts between separators in order, empty ones included, and the rest after the last
// separator when it is not empty (a trailing separator adds no piece). Returns the piece count.
int SplitText(const std::string& text, const std::string& separator, std::vector<std::string>& pieces);

// An optional leading "-", then digits with at most one "." among them, and at least one digit.
bool IsNumericText(const std::string& text);
// The edit's trimmed text as a number. An empty or non-numeric text shows a message naming the
// field (owned by `owner`) and answers false; `value` is then unchanged.
bool ReadEditNumber(const std::string& fieldName, const Platform::CWnd* owner, const Platform::CWnd* edit,
                    double& value);
// The same without messages.
bool ReadEditNumberQuiet(const Platform::CWnd* edit, double& value);
// Writes the value with three decimals.
void SetEditNumber(Platform::CWnd* edit, double value);

} // namespace KVTessaModelManager
