// Item packages: the single file the library window exports items to and imports them from.
//
// Layout (little-endian): the 4 bytes "KVPK", a 32-bit version (1), a 64-bit manifest length, the
// manifest (UTF-8 JSON), then the file contents back to back. The manifest:
//   { "items": [ { "name": "...", "config": { ... },
//                  "files": [ { "key": "FileName", "extension": "glb", "offset": 0, "length": 123 } ] } ] }
// with offsets counted from the end of the manifest. "config" is the item JSON the exporting table
// gave for the item; on import it is handed back below a member "config" ({"config": {...}}), the
// shape the importing table reads. Every offset and length is checked against the file before
// anything is read, and extracted files are named from their positions, never from the package.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Sandbox {

struct PackageItem {
    std::string name;
    // Export: the item JSON of the exporting table (an object). Import: {"config": that object}.
    std::string json;
    // File map: key ("FileName", "PreviewFileName", ...) and path.
    std::vector<std::pair<std::string, std::string>> files;
};

// Writes the package through a temporary file, so a failed export leaves no partial package.
bool WriteItemPackage(const std::string& packagePath, const std::vector<PackageItem>& items,
                      std::string* error);

// Reads a package and extracts its files into `folder` (created when missing) as
// "<item>-<file>.<extension>". Nothing is extracted unless the whole manifest checks out.
bool ReadItemPackage(const std::string& packagePath, const std::string& folder,
                     std::vector<PackageItem>& items, std::string* error);

} // namespace Sandbox
