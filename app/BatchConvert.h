// Converting many model files into one folder, several at a time, with a report.
#pragma once

#include "gltf/GlbFormat.h"

#include <string>
#include <vector>

namespace ModelManagerApp {

struct BatchOptions {
    std::vector<std::string> inputs;
    std::string outDir;     // each input becomes DIR/NAME.glb (NAME: the input's name without its extension)
    int jobs = 0;           // conversions at once; 0: the conversion thread count
    int threads = 0;        // threads of each conversion; 0: the machine's share of one job
    std::string reportPath; // empty: no JSON report
    GlbFormat format = GlbFormat::Gltf1;
};

// One line per file on stdout ("ok IN -> OUT" or "failed IN: reason"), a progress bar over the files
// on stderr when it is a terminal. Exit code 1 when any file failed or the report cannot be written;
// a failed file leaves no output of its own and does not stop the others.
int RunBatchConvert(const BatchOptions& options);

} // namespace ModelManagerApp
