// The host's SketchUp converter and QDX library, run as the outside converter programs named in the
// workspace settings (Converter.h); failures go to the debug output and the host's last converter
// error.
#include "plugin/host/CLmQdx.h"
#include "plugin/host/SaveSKPToMod.h"
#include "sandbox/host/Converter.h"
#include "sandbox/host/HostSandbox.h"
#include "sandbox/store/WorkspaceFiles.h"

#include "platform/FileSystem.h"

// A loaded QDX file: the glb file its conversion wrote, until SaveAsGLTF copies it out.
class CLmQdxScene {
public:
    explicit CLmQdxScene(std::string glbPath) : glbPath(std::move(glbPath)) {}
    const std::string& GlbPath() const { return glbPath; }

private:
    std::string glbPath;
};

namespace {

using Sandbox::CSandboxHost;

CSandboxHost* OpenHost(const char* operation, std::string& error) {
    CSandboxHost* host = CSandboxHost::Current();
    if (host && host->IsOpen())
        return host;
    error = std::string(operation) + ": " +
            (host ? "the sandbox workspace is not open" : "no sandbox host is running");
    if (host)
        host->NoteConverterError(error);
    return nullptr;
}

class CSandboxQdx : public CLmQdx {
public:
    explicit CSandboxQdx(std::string glbPath) : scene(std::move(glbPath)) {}
    ~CSandboxQdx() override { Platform::RemoveFile(scene.GlbPath()); }

    const CLmQdxScene* Scene() const override { return &scene; }

    bool SaveAsGLTF(const std::string& glbPath, bool reserved1, bool reserved2, std::string& error) override {
        (void)reserved1, (void)reserved2;
        if (!Sandbox::CopyFileAtomically(scene.GlbPath(), glbPath, &error)) {
            if (CSandboxHost* host = CSandboxHost::Current())
                host->NoteConverterError("CLmQdx::SaveAsGLTF: " + error);
            return false;
        }
        return true;
    }

private:
    CLmQdxScene scene;
};

} // namespace

bool SaveSKPToMod(const std::string& skpPath, std::string& modFolder) {
    std::string error;
    CSandboxHost* host = OpenHost("SaveSKPToMod", error);
    if (!host)
        return false;
    Sandbox::Workspace& workspace = host->GetWorkspace();
    if (!Sandbox::ConvertSkpToMod(workspace.GetSettings().skpConverter, skpPath, workspace.ConvertFolder(),
                                  modFolder, &error)) {
        host->NoteConverterError("SaveSKPToMod " + skpPath + ": " + error);
        return false;
    }
    return true;
}

// The converter does the whole conversion at load time: it unpacks into the contents folder and
// writes the glb file, which SaveAsGLTF then hands out.
CLmQdx* CLmQdx::LoadFile(const std::string& path, const std::string& contentsFolder, std::string& error,
                         bool reserved) {
    (void)reserved;
    CSandboxHost* host = OpenHost("CLmQdx::LoadFile", error);
    if (!host)
        return nullptr;
    Sandbox::Workspace& workspace = host->GetWorkspace();
    std::string glbPath;
    if (!Sandbox::MakeFreshFile(workspace.ConvertFolder(), "qdx-", ".glb", glbPath, &error) ||
        !Sandbox::ConvertQdxToGlb(workspace.GetSettings().qdxConverter, path, contentsFolder, glbPath,
                                  &error)) {
        if (!glbPath.empty())
            Platform::RemoveFile(glbPath);
        host->NoteConverterError("CLmQdx::LoadFile " + path + ": " + error);
        return nullptr;
    }
    return new CSandboxQdx(glbPath);
}
