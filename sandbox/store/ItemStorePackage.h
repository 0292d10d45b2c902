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
//
// An item has at most one file of each key a table exchanges (kModelFileKey, kPictureFileKey), so a
// package holds at most two files per item; one that holds more, or other keys, is refused whole
// before anything is extracted. An item without its model file or with an empty file is refused on
// its own: it comes back with a reason and without files, and the other items are unaffected.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Sandbox {

// The keys of the files a table exchanges for an item: the model, which every item has, and its
// preview picture.
inline constexpr const char* kModelFileKey = "FileName";
inline constexpr const char* kPictureFileKey = "PreviewFileName";

struct PackageItem {
    std::string name;
    // Export: the item JSON of the exporting table (an object). Import: {"config": that object}.
    std::string json;
    // File map: key (kModelFileKey or kPictureFileKey, each at most once) and path.
    std::vector<std::pair<std::string, std::string>> files;
    // Import: why the item cannot be made (its model file is missing, a file is empty); such an item
    // has no files extracted. Empty for an item to make.
    std::string refusal;
};

// Writes the package through a temporary file, so a failed export leaves no partial package. A write
// the system refuses (a full disk, the file-size limit) fails with the system's reason. Files of other
// keys, or of one key twice, are refused: no import would take them.
bool WriteItemPackage(const std::string& packagePath, const std::vector<PackageItem>& items,
                      std::string* error);

// Reads a package and extracts its files into `folder` (created when missing) as
// "<item>-<file>.<extension>". Nothing is extracted unless the whole manifest checks out; the files of
// a refused item are not extracted.
bool ReadItemPackage(const std::string& packagePath, const std::string& folder,
                     std::vector<PackageItem>& items, std::string* error);

} // namespace Sandbox
