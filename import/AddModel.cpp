// Adding a model: the open dialog, the three conversion paths, the size check and the copy into
// the library folder.
#include "import/AddModel.h"

#include "editor/Listener.h"
#include "import/ConvertModToGlb.h"
#include "platform/CommonDialogs.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/Guid.h"
#include "platform/MessageBox.h"
#include "platform/PathPieces.h"
#include "platform/TempFiles.h"
#include "platform/Text.h"
#include "platform/WinApp.h"
#include "plugin/Config.h"
#include "plugin/Folders.h"
#include "plugin/Paths.h"
#include "plugin/host/CLmQdx.h"
#include "plugin/host/SaveSKPToMod.h"

#include <cmath>
#include <cstdint>

namespace KVTessaModelManager {
namespace {

constexpr const char* kCaption = "OstrelKorvane提示";
constexpr double kBytesPerMegabyte = 1048576.0;

constexpr const char* kSketchUpAdvice =
    "读取模型数据文件出错! \n\n  1、请检查是否另存为SKP2014或更早版本 \n  2、如果SKP中含有组件模型内容，"
    "建议多次分解所有深度的分组后再导入 \n  "
    "3、此外SKP文件名要用纯英文，文件所在路径也要英文，最好没有空格分隔。"
    "例如“D:\\sample.skp”";

// The SketchUp and QDX entries stand where users know them; platform model files (under either
// extension) and all files follow.
constexpr const char* kOpenFilter =
    "所有文件格式 (*.skp;*.qdx)|*.skp;*.qdx;|SKP (*.skp;)|*.skp;|QDX (*.qdx;)|*.qdx;|"
    "平台模型文件 (*.lmm;*.mod)|*.lmm;*.mod|所有文件 (*.*)|*.*||";

bool Refuse(const Platform::CWnd* owner, const std::string& text) {
    Platform::MessageBox(owner, text, kCaption, Platform::MB_OK | Platform::MB_ICONERROR);
    return false;
}

std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The glb goes to a fresh temporary name; the name file itself stays, as the host's converters
// expect of it.
std::string TemporaryGlb() {
    return MakeTempTemplateName("") + ".glb";
}

void LogConversionError(const std::string& source, const std::string& error) {
    if (!error.empty())
        Platform::OutputDebugText("ModelManager " + source + ": " + error + "\n");
}

// Converts the chosen file into `glb`; false after its message.
bool ConvertChosenFile(const Platform::CWnd* owner, const std::string& path, std::string& glb) {
    const std::size_t dot = path.rfind('.');
    const std::string ext = UpperAscii(dot == std::string::npos ? path : path.substr(dot + 1));
    std::string error;
    if (ext == "SKP") {
        std::string modFolder;
        if (!SaveSKPToMod(path, modFolder))
            return Refuse(owner, kSketchUpAdvice);
        glb = TemporaryGlb();
        const std::string mod = ToNativePath(modFolder) + "/" + GetFileName(modFolder) + ".mod";
        if (!FileCanBeOpened(mod))
            return Refuse(owner, kSketchUpAdvice);
        if (!ConvertModToGlb(mod, glb, &error)) {
            LogConversionError(mod, error);
            return Refuse(owner, "转换模型数据文件出错! \n");
        }
    } else if (ext == "LMM" || ext == "MOD") {
        // The platform's model files, under either of their names.
        glb = TemporaryGlb();
        if (!ConvertModToGlb(path, glb, &error)) {
            LogConversionError(path, error);
            return Refuse(owner, "读取模型数据文件出错! \n");
        }
    } else if (ext == "QDX") {
        glb = TemporaryGlb();
        if (!ConvertQdxToGlb(path, glb))
            return Refuse(owner, "转换模型数据文件出错!");
    } else {
        // No converter would run: an item made now would have no model.
        return Refuse(owner, "不支持的模型文件格式，请选择SKP、LMM或QDX文件!");
    }
    if (!CheckUploadSize(glb, owner)) {
        Platform::RemoveFile(glb);
        return false;
    }
    return true;
}

} // namespace

bool CheckUploadSize(const std::string& glbPath, const Platform::CWnd* owner) {
    const double limit = ReadConfigReal("参数检测", "glb文件上传大小限制(MB)", "20");
    // Compared as reals: a limit of 2048 MB or more must not wrap round to a negative number of
    // bytes, and one the reader gives as infinity ("inf", "1e400") or NaN has no integer at all.
    // Sizes below 2^53 bytes are exact either way.
    const double limitBytes = std::trunc(limit * kBytesPerMegabyte);
    const std::uint64_t size = Platform::FileSize(glbPath);
    if (static_cast<double>(size) <= limitBytes)
        return true;
    Platform::MessageBox(owner,
                         Platform::FormatText("数据量不能超过%.1fMB，请改用更小的文件! (glb格式大小%.1fMB)",
                                              limit, static_cast<double>(size) / kBytesPerMegabyte),
                         kCaption, Platform::MB_OK | Platform::MB_ICONERROR);
    return false;
}

bool ConvertQdxToGlb(const std::string& qdxPath, const std::string& glbPath) {
    const std::string contents = GetParentFolder(qdxPath) + "/contents";
    // A folder of that name that was there before belongs to the user, not to the conversion.
    const bool contentsExisted = Platform::PathExists(contents);
    std::string error;
    CLmQdx* qdx = CLmQdx::LoadFile(qdxPath, contents, error, false);
    if (!qdx) {
        Platform::AfxMessageBox(
            Platform::FormatText("解析目录%s失败！原因：%s", qdxPath.c_str(), error.c_str()));
        return false;
    }
    const bool saved = qdx->SaveAsGLTF(glbPath, false, false, error) && qdx->Scene();
    delete qdx;
    if (!saved) {
        Platform::AfxMessageBox(Platform::FormatText("转换glb失败！原因：%s", error.c_str()));
        return false;
    }
    if (!contentsExisted && Platform::IsFolder(contents))
        DeleteFolderTree(contents);
    return true;
}

bool AddModel(Platform::CWnd* parent, std::string& name, std::string& modelPath, std::string& key,
              std::unique_ptr<Platform::RgbaImage>& previewBitmap, int mode, ItemPlacementParams* params,
              int reserved) {
    (void)params, (void)reserved;
    if (mode != 1)
        return true;
    Platform::CFileDialog dialog(
        true, "", "", Platform::OFN_OVERWRITEPROMPT | Platform::OFN_LONGNAMES | Platform::OFN_FILEMUSTEXIST,
        kOpenFilter);
    if (dialog.DoModal() != Platform::IDOK)
        return false;
    const std::string path = dialog.GetPathName();
    const Platform::CWnd* owner = parent;
    // The key is drawn before the conversion, whose readers draw GUIDs of their own: so the key is
    // the first GUID the command takes, whatever the model holds.
    const std::string newKey = Platform::GuidToString(Platform::CreateGuid());
    std::string glb;
    if (!ConvertChosenFile(owner, path, glb))
        return false;

    const std::string target = GetLibraryFolder() + "/" + newKey + "." + GetExtension(glb);
    const bool copied = CopyFileReplacing(glb, target);
    Platform::RemoveFile(glb);
    if (!copied)
        return Refuse(owner, "模型文件复制到模型库失败! \n" + target);
    key = newKey;
    name = GetFileTitle(path);
    previewBitmap.reset();
    modelPath = target;
    SceneEditor().downloadedFiles.Add(target);
    return true;
}

} // namespace KVTessaModelManager
