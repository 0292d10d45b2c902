// The host's picture compressor.
#include "plugin/host/KVTessaAPP.h"

namespace KVTessa::APP {

bool CompressPicture(const std::string&, const std::string&, int) { return false; }

} // namespace KVTessa::APP
