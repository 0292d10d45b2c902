// The sample models as the files a user picks: platform model files (".mod") named for what they
// are, copied from the Data folder into a folder of the workspace.
#pragma once

#include <string>

namespace ModelManagerApp {

// Copies the samples of `dataFolder`/samples into `folder` (made when missing); false with the reason.
bool CopySampleModels(const std::string& dataFolder, const std::string& folder, std::string& why);
// A new empty folder in the system's temporary folder, named `prefix` and six random characters;
// empty when none can be made.
std::string NewWorkspaceFolder(const std::string& prefix);

} // namespace ModelManagerApp
