// Declarations of the host's scene-application services (KVTessa::APP). The sandbox implements them.
#pragma once

#include <string>

namespace KVTessa::APP {

// Writes a copy of the picture at `source` to `target`, its longer side scaled down to `maxSize`
// pixels, in the same format. False when it wrote nothing; the caller then uses the source.
bool CompressPicture(const std::string& source, const std::string& target, int maxSize);

} // namespace KVTessa::APP
