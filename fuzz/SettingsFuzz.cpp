// The workspace settings on any text: they parse or fail with a reason, and what parses formats to a
// text that parses to the same settings.
#include "fuzz/FuzzSupport.h"
#include "sandbox/store/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Sandbox::Settings settings;
    std::string error;
    if (!Sandbox::ParseSettings(FuzzSupport::Bytes(data, size), settings, &error)) {
        FuzzSupport::Require(!error.empty(), "a failed parse says why");
        return 0;
    }
    const std::string text = Sandbox::FormatSettings(settings);
    Sandbox::Settings again;
    FuzzSupport::Require(Sandbox::ParseSettings(text, again, &error), "formatted settings parse");
    FuzzSupport::Require(Sandbox::FormatSettings(again) == text, "and format the same");
    return 0;
}
