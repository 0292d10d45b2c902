// The outside converters behind the host's SketchUp and QDX libraries: programs named in the
// settings, run without a shell (fork and exec with an argument list), with a time limit.
//
// Arguments the adapters append to the configured command (paths are absolute, so none can be read
// as an option):
//   SketchUp: <input.skp> <output folder>  - writes "<output folder>/<folder name>.mod" (and any
//             other files it needs) into the folder, which exists and is empty.
//   QDX:      <input.qdx> <output.glb> <contents folder> - writes the glb file; may unpack the
//             model's data into the contents folder (created by the converter when it needs it).
// Exit code 0 means success. The last lines of the converter's output (stdout and stderr) become
// the error text of a failure.
#pragma once

#include "sandbox/store/Settings.h"

#include <string>
#include <vector>

namespace Sandbox {

struct ProcessResult {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;  // when the program exited
    int signal = 0;     // when a signal ended it
    std::string output; // the tail of stdout and stderr together (at most 4 KiB)
};

// Runs `argv` (argv[0] looked up in PATH when it holds no "/") with stdin from /dev/null. After
// `timeoutMs` the program and every process it started are killed. True when it exited with 0.
bool RunProcess(const std::vector<std::string>& argv, int timeoutMs, ProcessResult& result,
                std::string* error);

// SketchUp to ".mod": makes a fresh folder in `workFolder`, runs the converter into it and returns
// the folder in `modFolder`. Fails when no converter is configured, the input cannot be read, the
// converter fails or it wrote no "<folder name>.mod".
bool ConvertSkpToMod(const ConverterSettings& converter, const std::string& skpPath,
                     const std::string& workFolder, std::string& modFolder, std::string* error);

// QDX to glb: the converter writes a temporary file beside `glbPath`, which replaces `glbPath` only
// on success, so a failed conversion never leaves part of a glb file.
bool ConvertQdxToGlb(const ConverterSettings& converter, const std::string& qdxPath,
                     const std::string& contentsFolder, const std::string& glbPath, std::string* error);

} // namespace Sandbox
