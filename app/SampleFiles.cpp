// The sample models a user picks in the demo and the desktop program.
#include "app/SampleFiles.h"

#include "platform/FileSystem.h"

#include <filesystem>
#include <stdlib.h>

namespace ModelManagerApp {
namespace {

namespace fs = std::filesystem;

// Supplies a workspace with sample files: a fixed table maps each source name to the name the user
// sees, and CopySampleModels copies every entry in turn. NewWorkspaceFolder makes a temporary
// folder of its own and does not depend on the copying.
struct SampleFile {
    const char* source;
    const char* target;
};
constexpr SampleFile kSamples[] = {{"house.mod", "砖房.mod"},
                                   {"tree.mod", "行道树.mod"},
                                   {"lamp_post.mod", "路灯.mod"},
                                   {"house_bricks.png", "house_bricks.png"}};

} // namespace

bool CopySampleModels(const std::string& dataFolder, const std::string& folder, std::string& why) {
    std::error_code code;
    // A folder that already exists is not an error here.
    fs::create_directories(folder, code);
    if (code) {
        why = "cannot make " + folder + ": " + code.message();
        return false;
    }
    for (const SampleFile& sample : kSamples) {
        const std::string from = dataFolder + "/samples/" + sample.source;
        // Existing copies are overwritten. The first failure stops the loop and leaves the earlier
        // copies in place.
        fs::copy_file(from, folder + "/" + sample.target, fs::copy_options::overwrite_existing, code);
        if (code) {
            why = "cannot copy the sample " + from + ": " + code.message() + " (is the build complete?)";
            return false;
        }
    }
    return true;
}

std::string NewWorkspaceFolder(const std::string& prefix) {
    // mkdtemp replaces the six X characters in this string, so afterwards it holds the real folder
    // name.
    std::string pattern = Platform::SystemTempFolder() + "/" + prefix + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return {};
    return pattern;
}

} // namespace ModelManagerApp
