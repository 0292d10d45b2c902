// The host's QDX library: loads a QDX file (unpacking its contents into a folder) and writes its
// scene as a binary glTF file.
#pragma once

#include <string>

class CLmQdxScene; // the host's

class CLmQdx {
public:
    // The loaded file, or null with the reason in `error`. The caller deletes the object.
    static CLmQdx* LoadFile(const std::string& path, const std::string& contentsFolder, std::string& error,
                            bool reserved);

    virtual ~CLmQdx() = default;
    virtual const CLmQdxScene* Scene() const = 0;
    virtual bool SaveAsGLTF(const std::string& glbPath, bool reserved1, bool reserved2,
                            std::string& error) = 0;
};
