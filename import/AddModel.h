// Adding a model to the library: a SketchUp, QDX or platform model file chosen by the user becomes
// a glb file in the library folder under a new GUID key (entry 0 of the module's callback table).
#pragma once

#include "platform/Canvas.h"
#include "platform/Window.h"
#include "plugin/ManagerCallbacks.h"

#include <memory>
#include <string>

namespace KVTessaModelManager {

// Mode 1 asks for the file and converts it; any other mode answers true with no output. False
// after one message when the file cannot be converted, is too large or cannot be copied into the
// library folder.
bool AddModel(Platform::CWnd* parent, std::string& name, std::string& modelPath, std::string& key,
              std::unique_ptr<Platform::RgbaImage>& previewBitmap, int mode, ItemPlacementParams* params,
              int reserved);

// The glb file against the configured limit ("参数检测", "glb文件上传大小限制(MB)", default 20); the
// message names both sizes.
bool CheckUploadSize(const std::string& glbPath, const Platform::CWnd* owner);

// Through the host's QDX library, which may unpack the file into "contents" beside it; a contents
// folder it made is removed after a successful conversion.
bool ConvertQdxToGlb(const std::string& qdxPath, const std::string& glbPath);

} // namespace KVTessaModelManager
