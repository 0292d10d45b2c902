// The scenario language on any text: the script reads and compiles, or fails with one line that
// names the file and line; no error grows with the length of a token.
#include "fuzz/FuzzSupport.h"
#include "scenario/ScenarioScript.h"
#include "scenario/ScenarioStatements.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<Sandbox::ScenarioLine> lines;
    std::string error;
    if (Sandbox::ReadScenarioText(FuzzSupport::Bytes(data, size), "f.scn", lines, &error)) {
        std::vector<Sandbox::ScenarioStep> steps;
        if (Sandbox::CompileScenario(lines, steps, &error))
            return 0;
    }
    FuzzSupport::Require(error.rfind("f.scn:", 0) == 0, "the error names the file and line");
    FuzzSupport::Require(error.find('\n') == std::string::npos && error.find('\0') == std::string::npos,
                         "the error is one line");
    FuzzSupport::Require(error.size() < 1000, "the error does not grow with a token");
    return 0;
}
