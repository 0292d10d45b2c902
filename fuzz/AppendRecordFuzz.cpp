// The append record of a library item on any text: a parsed record names its folder and file by
// plain file names only, and formatting it again parses to the same kind and keys.
#include "fuzz/FuzzSupport.h"
#include "library/ModelAppendRecord.h"
#include "platform/HeadlessUi.h"

using namespace KVTessaModelManager;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An unknown version shows a message box; it is acknowledged as a user would.
    static Platform::CHeadlessUi* ui = [] {
        auto* headless = new Platform::CHeadlessUi();
        headless->SetAutoAcknowledge(true);
        headless->SetFailureHandler([](const std::string&) {});
        return headless;
    }();
    ui->Clear();
    const std::string text(FuzzSupport::Bytes(data, size));
    ItemPlacementParams values;
    int kind = 0;
    std::string modelKey, fileKey;
    if (!ParseModelAppendRecord(text, values, kind, modelKey, fileKey))
        return 0;
    FuzzSupport::Require(IsPlainFileName(modelKey) && IsPlainFileName(fileKey), "keys are plain file names");
    std::string again;
    FormatModelAppendRecord(values, kind, modelKey, fileKey, again);
    ItemPlacementParams valuesAgain;
    int kindAgain = 0;
    std::string modelKeyAgain, fileKeyAgain;
    FuzzSupport::Require(ParseModelAppendRecord(again, valuesAgain, kindAgain, modelKeyAgain, fileKeyAgain),
                         "a formatted record parses");
    FuzzSupport::Require(kindAgain == kind && modelKeyAgain == modelKey && fileKeyAgain == fileKey,
                         "to the same kind and keys");
    return 0;
}
