// Text splitting and numeric edit fields.
#include "plugin/TextFields.h"

#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/Window.h"

#include <charconv>

namespace KVTessaModelManager {
namespace {

// Splits text at a separator and moves numbers between edit controls and doubles. ReadField trims
// and classifies an edit's text, first by IsNumericText's character rules, then by a full
// from_chars parse. ReadEditNumber turns the two failing results into messages;
// ReadEditNumberQuiet reduces them to false.
enum class FieldText { Empty, NotNumeric, Number };

FieldText ReadField(const Platform::CWnd* edit, double& value) {
    // A null edit counts as an empty one.
    std::string text = edit ? Platform::TrimText(edit->GetWindowText()) : std::string();
    if (text.empty())
        return FieldText::Empty;
    if (!IsNumericText(text))
        return FieldText::NotNumeric;
    double number = 0;
    // Independent of the C locale's decimal point.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Digits can still fail here: a number too large for a double is out of range and counts as
    // not numeric. The caller's value is written only after this check.
    if (error != std::errc() || end != text.data() + text.size())
        return FieldText::NotNumeric;
    value = number;
    return FieldText::Number;
}

} // namespace

int SplitText(const std::string& text, const std::string& separator, std::vector<std::string>& pieces) {
    pieces.clear();
    std::size_t start = 0;
    // An empty separator would match at the same place forever; without the loop the whole text
    // becomes one piece.
    if (!separator.empty()) {
        for (std::size_t found; (found = text.find(separator, start)) != std::string::npos;
             start = found + separator.size())
            pieces.push_back(text.substr(start, found - start));
    }
    // "a,,b," split at "," gives "a", "" and "b"; start is then 5, the text's size, so no piece
    // follows.
    if (start < text.size())
        pieces.push_back(text.substr(start));
    return static_cast<int>(pieces.size());
}

// ".5" and "-5." pass; "+5", "1e3" and "1.2.3" do not.
bool IsNumericText(const std::string& text) {
    std::size_t i = !text.empty() && text.front() == '-' ? 1 : 0;
    int digits = 0, dots = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++dots;
        else
            return false;
    }
    // A lone "." or "-." has no number in it.
    return digits > 0 && dots <= 1;
}

bool ReadEditNumber(const std::string& fieldName, const Platform::CWnd* owner, const Platform::CWnd* edit,
                    double& value) {
    switch (ReadField(edit, value)) {
    case FieldText::Number:
        return true;
    case FieldText::Empty:
        Platform::MessageBox(owner, fieldName + "不能为空，" + "请修改!", "提示",
                             Platform::MB_OK | Platform::MB_ICONINFORMATION);
        return false;
    case FieldText::NotNumeric:
        Platform::MessageBox(owner, fieldName + "不是有效的数字，" + "请修改!", "提示",
                             Platform::MB_OK | Platform::MB_ICONINFORMATION);
        return false;
    }
    return false;
}

bool ReadEditNumberQuiet(const Platform::CWnd* edit, double& value) {
    return ReadField(edit, value) == FieldText::Number;
}

void SetEditNumber(Platform::CWnd* edit, double value) {
    if (edit)
        edit->SetWindowText(Platform::FormatText("%.3f", value));
}

} // namespace KVTessaModelManager
