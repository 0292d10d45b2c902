// Adding a model: the three conversion paths with the test converters, the upload limit, the
// finish in the library folder and the library's side (duplicates, record, default picture).
#include "LibraryFixture.h"

#include "import/AddModel.h"
#include "platform/Guid.h"
#include "platform/ProfileFile.h"
#include "plugin/Config.h"
#include "plugin/Folders.h"
#include "plugin/ManagerCallbacks.h"
#include "tests/support/ModFileWriter.h"

#include <iterator>
#include <set>

#include <unistd.h>

namespace {

using KVTessaModelManager::ItemPlacementParams;

// The 64-bit type matters: 3000 of these are 3,145,728,000 bytes, more than a signed 32-bit
// integer holds.
constexpr std::uint64_t kMegabyte = 1048576;

// Tests write their input into the fixture's folder with File or Sized, then Add answers the file
// dialog with that path and gathers everything AddModel hands back.
class AddModelTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // The converters are scripts from the test tree. A test can empty a command to act as if
        // no converter were installed.
        Ws().GetSettings().skpConverter.command = {std::string(KV_CONVERTERS_DIR) + "/skp-to-mod.sh"};
        Ws().GetSettings().qdxConverter.command = {std::string(KV_CONVERTERS_DIR) + "/qdx-to-glb.sh"};
        ModFixture::GridOptions grid;
        grid.triangles = 8;
        // One small model of 8 triangles serves as the content of the .skp, .lmm and .mod files
        // alike, so the extension alone decides which conversion path is taken.
        modBytes = ModFixture::WriteFormatB(ModFixture::MakeGridFormatB(grid));
    }

    std::string File(const std::string& name, const std::string& bytes) {
        const std::string path = folder + "/" + name;
        // EXPECT instead of ASSERT, because the fatal form cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(Platform::WriteFileAtomically(path, bytes));
        return path;
    }

    // A file of exactly `size` bytes (sparse: nothing is written).
    std::string Sized(const std::string& name, std::uint64_t size) {
        const std::string path = File(name, "");
        // Truncating the empty file upwards sets its length, which makes even the 3000 MB cases
        // quick.
        EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
        return path;
    }

    struct Added {
        bool result = false;
        std::string name, modelPath, key;
    };
    // The dialog's answer has to be queued before the call. Mode 0 opens no dialog, so an answer
    // queued for it would be left over.
    Added Add(const std::string& path, int mode = 1) {
        if (mode == 1)
            ui.AnswerFileDialog(path);
        Added added;
        std::unique_ptr<Platform::RgbaImage> bitmap;
        ItemPlacementParams params;
        added.result = KVTessaModelManager::AddModel(nullptr, added.name, added.modelPath, added.key, bitmap,
                                                     mode, &params, 0);
        // No path taken through this helper may hand back a bitmap.
        EXPECT_FALSE(bitmap);
        return added;
    }

    std::string modBytes;
};

TEST_F(AddModelTest, TheUploadLimitAllowsExactlyItsBytes) {
    struct Case {
        const char* limit; // null: missing, read as 20 and written back
        std::uint64_t size;
        bool passes;
        const char* message;
    };
    // 0.5 MB is 524288 bytes: that size passes and one byte more fails, though the message still
    // rounds to 0.5MB. 1e400 is beyond the range of a double and acts as no limit. Comparisons
    // with NaN are false, so the check has to pass on a true comparison for "nan" to refuse even 1
    // byte, and -1 refuses even an empty file.
    const Case cases[] = {
        {nullptr, 20 * kMegabyte, true, nullptr},
        {nullptr, 20 * kMegabyte + 1, false, "数据量不能超过20.0MB，请改用更小的文件! (glb格式大小20.0MB)"},
        {"0.5", 524288, true, nullptr},
        {"0.5", 524289, false, "数据量不能超过0.5MB，请改用更小的文件! (glb格式大小0.5MB)"},
        {"4096", 3000 * kMegabyte, true, nullptr},
        {"1e400", 3000 * kMegabyte, true, nullptr},
        {"nan", 1, false, "数据量不能超过nanMB，请改用更小的文件! (glb格式大小0.0MB)"},
        {"-1", 0, false, "数据量不能超过-1.0MB，请改用更小的文件! (glb格式大小0.0MB)"},
    };
    const std::string config = KVTessaModelManager::GetConfigFile();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.limit ? c.limit : "missing") + " / " + std::to_string(c.size));
        // Removed for each case, so that no limit carries over from the one before and the null
        // case really finds no entry.
        Platform::RemoveFile(config);
        if (c.limit)
            KVTessaModelManager::WriteConfigText("参数检测", "glb文件上传大小限制(MB)", c.limit);
        // Clears the recorded boxes too, so the count below belongs to this case alone.
        ui.Clear();
        if (c.message)
            ui.AnswerMessageBox(Platform::IDOK);
        EXPECT_EQ(KVTessaModelManager::CheckUploadSize(Sized("model.glb", c.size), nullptr), c.passes);
        if (c.message) {
            ASSERT_EQ(ui.MessageBoxes().size(), 1u);
            EXPECT_EQ(ui.MessageBoxes()[0].text, c.message);
            EXPECT_EQ(ui.MessageBoxes()[0].icon, Platform::MB_ICONERROR);
        }
        // "missing" is the fallback for an absent entry, so the null case proves that 20 was
        // written to the file. The other texts have to stay as they were entered, "1e400"
        // included.
        EXPECT_EQ(Platform::GetProfileText(config, "参数检测", "glb文件上传大小限制(MB)", "missing"),
                  c.limit ? c.limit : "20");
    }
}

TEST_F(AddModelTest, EachKindOfFileConvertsIntoTheLibraryFolderUnderANewKey) {
    const std::string glbBytes = Read(Box("qdx-content", {0, 0, 0}, {1, 2, 3}));
    struct Case {
        std::string file;
        std::string name;
    };
    // The order matters: the checks after the loop take keys[1] as the .lmm file, keys[2] as the
    // .qdx file and everything from index 3 on as .mod files.
    const Case cases[] = {
        {File("House.SKP", modBytes), "House"},
        {File("平面.lmm", modBytes), "平面"},
        {File("park.qdx", glbBytes), "park"},
        // Platform model files keep their own extension, in any case.
        {File("路灯.mod", modBytes), "路灯"},
        {File("Tree.MOD", modBytes), "Tree"},
        {File("Bench.Mod", modBytes), "Bench"},
    };
    std::vector<std::string> keys;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Added added = Add(c.file);
        ASSERT_TRUE(added.result) << host.LastConverterError();
        EXPECT_EQ(added.name, c.name);
        Platform::GUID guid;
        EXPECT_TRUE(Platform::GuidFromString(added.key, guid));
        // Parsing alone would accept other spellings of the same GUID. Formatting it again and
        // comparing pins the key to the one form GuidToString gives.
        EXPECT_EQ(Platform::GuidToString(guid), added.key);
        EXPECT_EQ(added.modelPath, KVTessaModelManager::GetLibraryFolder() + "/" + added.key + ".glb");
        // A binary glTF file starts with these four characters.
        EXPECT_EQ(Read(added.modelPath).substr(0, 4), "glTF");
        keys.push_back(added.key);
    }
    // A set drops duplicates, so equal sizes mean that all keys differ.
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());
    // The QDX content is already a glb and has to arrive in the library byte for byte.
    EXPECT_EQ(Read(KVTessaModelManager::GetLibraryFolder() + "/" + keys[2] + ".glb"), glbBytes);
    // A ".mod" file is read as the same ".lmm" file is: the same glb comes out.
    const std::string lmmGlb = Read(KVTessaModelManager::GetLibraryFolder() + "/" + keys[1] + ".glb");
    for (std::size_t mod = 3; mod < keys.size(); ++mod)
        EXPECT_EQ(Read(KVTessaModelManager::GetLibraryFolder() + "/" + keys[mod] + ".glb"), lmmGlb)
            << cases[mod].file;
    EXPECT_FALSE(Platform::PathExists(folder + "/contents")) << "the unpacked QDX contents go";
    EXPECT_TRUE(ui.MessageBoxes().empty());
    ASSERT_EQ(ui.CommonDialogs().size(), std::size(cases));
    EXPECT_EQ(ui.CommonDialogs()[0].file.filter,
              "所有文件格式 (*.skp;*.qdx)|*.skp;*.qdx;|SKP (*.skp;)|*.skp;|QDX (*.qdx;)|*.qdx;|"
              "平台模型文件 (*.lmm;*.mod)|*.lmm;*.mod|所有文件 (*.*)|*.*||");

    // Mode 0 asks nothing and gives nothing.
    const Added none = Add("", 0);
    // Success with an empty key: the result alone does not tell a caller that there is a new
    // model.
    EXPECT_TRUE(none.result);
    EXPECT_TRUE(none.key.empty());
    EXPECT_EQ(ui.CommonDialogs().size(), std::size(cases));
}

TEST_F(AddModelTest, AContentsFolderThatWasThereBeforeIsTheUsers) {
    const std::string qdx = File("park.qdx", Read(Box("qdx-content", {0, 0, 0}, {1, 1, 1})));
    // Created before the conversion, beside the .qdx file, where its contents are unpacked. The
    // previous test expects this folder to disappear when the conversion made it itself.
    ASSERT_TRUE(Sandbox::CreateFolders(folder + "/contents", nullptr));
    ASSERT_TRUE(Platform::WriteFileAtomically(folder + "/contents/mine.txt", "mine"));
    ASSERT_TRUE(Add(qdx).result);
    EXPECT_EQ(Read(folder + "/contents/mine.txt"), "mine");
}

TEST_F(AddModelTest, EveryFailureEndsWithItsMessageAndNoModel) {
    const std::string adviceStart = "读取模型数据文件出错! \n\n  1、请检查是否另存为SKP2014或更早版本";
    const std::string kUnsupported = "不支持的模型文件格式，请选择SKP、LMM或QDX文件!";
    struct Case {
        const char* what;
        std::string file;
        std::function<void()> arrange;
        std::string message;
    };
    // The order matters, because what arrange changes stays changed for the later cases. The
    // SketchUp command is emptied only after the cases that need it, and the tiny limit comes
    // last, where it cannot refuse another model first.
    const std::vector<Case> cases = {
        {"SketchUp file the converter cannot read", File("empty.skp", ""), [] {}, adviceStart},
        {"SketchUp output that is no model", File("junk.skp", "junk"), [] {}, "转换模型数据文件出错! \n"},
        {"platform model file that is no model", File("junk.LMM", "junk"), [] {}, "读取模型数据文件出错! \n"},
        {"platform model file named .mod that is no model", File("junk.Mod", "junk"), [] {},
         "读取模型数据文件出错! \n"},
        {"QDX that fails", File("empty.qdx", ""), [] {}, "解析目录"},
        {"another kind of file", File("model.obj", modBytes), [] {}, kUnsupported},
        {"a text file holding a model", File("model.txt", modBytes), [] {}, kUnsupported},
        {"a name ending in mod without a dot", File("lampmod", modBytes), [] {}, kUnsupported},
        {"no SketchUp converter", File("a.skp", modBytes),
         [&] { Ws().GetSettings().skpConverter.command.clear(); }, adviceStart},
        {"a model over the limit", File("big.lmm", modBytes),
         [] { KVTessaModelManager::WriteConfigText("参数检测", "glb文件上传大小限制(MB)", "0.0001"); },
         "数据量不能超过0.0MB"},
    };
    const std::string library = KVTessaModelManager::GetLibraryFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        ui.Clear();
        // One answer for the box that every failure shows. A failing QDX file shows a second one,
        // whose answer is tied to its text.
        ui.AnswerMessageBox(Platform::IDOK);
        if (std::string(c.what) == "QDX that fails")
            ui.AnswerMessageBox(Platform::IDOK, "转换模型数据文件出错!");
        const Added added = Add(c.file);
        EXPECT_FALSE(added.result);
        EXPECT_TRUE(added.key.empty());
        ASSERT_FALSE(ui.MessageBoxes().empty());
        // Only the start is compared, since the expected texts are just the beginnings of longer
        // messages.
        EXPECT_EQ(ui.MessageBoxes()[0].text.substr(0, c.message.size()), c.message);
        std::vector<std::string> glbs;
        KVTessaModelManager::ListFiles(library + "/*.glb", glbs);
        // The library starts empty and no case may add to it, so one leftover glb would fail every
        // case after it as well.
        EXPECT_TRUE(glbs.empty());
        // An answer left in the queue would mean that an expected box never appeared.
        EXPECT_EQ(ui.UnusedAnswers(), 0u);
    }
}

TEST_F(AddModelTest, AFailedCopyIntoTheLibraryFolderIsAFailure) {
    const std::string lmm = File("model.lmm", modBytes);
    const std::string library = KVTessaModelManager::GetLibraryFolder();
    // With a plain file in the folder's place nothing can be created beneath that path. Unlike
    // removed permissions, this also stops a user with full rights.
    ASSERT_EQ(std::rename(library.c_str(), (library + ".moved").c_str()), 0);
    ASSERT_TRUE(Platform::WriteFileAtomically(library, "a file where the folder was"));
    ui.AnswerMessageBox(Platform::IDOK, "模型文件复制到模型库失败!");
    const Added added = Add(lmm);
    EXPECT_FALSE(added.result);
    // The conversion itself works here, so the path has to be empty because of the failed copy.
    EXPECT_TRUE(added.modelPath.empty());
}

// The library's side of "添加模型", with the module's own AddModel entry.
TEST_F(AddModelTest, TheNewItemGetsItsRecordAndTheDefaultPictureAndADuplicateKeyIsRefused) {
    const int trees = Class({"Trees", "Small"});
    CModelManagerInterface& iface = Open(KVTessaModelManager::OwnManagerCallbacks());
    ui.AnswerFileDialog(File("Oak.lmm", modBytes));
    Sandbox::LibraryCommandOutcome outcome = host.Library().RunClassCommand(trees, "添加模型");
    ASSERT_TRUE(outcome.result);
    ASSERT_EQ(outcome.createdItems.size(), 1u) << (outcome.problems.empty() ? "" : outcome.problems[0]);
    Sandbox::ItemRecord item;
    ASSERT_TRUE(Ws().Items().GetItem(outcome.createdItems[0], item));
    EXPECT_EQ(item.name, "Oak");
    // The picture is named after the key. 38 characters are a GUID with its braces: 32 hex digits,
    // 4 hyphens and 2 braces.
    const std::string key = item.picture.substr(0, 38);
    EXPECT_EQ(item.appendData, "20190412;1;" + key + ";" + key + ";0.000;0.000;0.000;0.000;1.000");
    EXPECT_EQ(item.picture, key + ".png");
    ASSERT_TRUE(Ws().Items().CopyPicture(item.id, folder + "/uploaded.png", nullptr));
    EXPECT_EQ(Read(folder + "/uploaded.png"), Read(KVTessaModelManager::GetDefaultPreviewPicture()));
    // Two empty results would also have compared equal in the line above, so the default picture
    // has to have content.
    EXPECT_FALSE(Read(KVTessaModelManager::GetDefaultPreviewPicture()).empty());
    EXPECT_EQ(iface.tempFiles.Files(),
              std::vector<std::string>{KVTessaModelManager::GetLibraryPreviewFolder() + "/" + key + ".png"});

    // A model whose key an item holds already is refused with the item's class path and name.
    static std::string repeatedKey;
    // Assigned separately from the declaration, because a static initializer runs only once while
    // the test may be repeated with a new key. Being static also lets the lambda below read it
    // without a capture.
    repeatedKey = key;
    static KVTessaModelManager::AddModelCallback repeat =
        [](Platform::CWnd*, std::string& name, std::string& modelPath, std::string& newKey,
           std::unique_ptr<Platform::RgbaImage>&, int, ItemPlacementParams*, int) {
            name = "Again";
            modelPath = "unused.glb";
            // The callback reports success with a key that is already taken, so the refusal has to
            // come from the library's side.
            newKey = repeatedKey;
            return true;
        };
    // Holds the address of repeat, which is static and so outlives this test body.
    KVTessaModelManager::ManagerCallbacks repeating{&repeat, nullptr, nullptr, nullptr};
    Open(repeating);
    ui.AnswerMessageBox(Platform::IDOK);
    // A different class from the one holding Oak: the key has to be unique across the library, not
    // just within a class.
    outcome = host.Library().RunClassCommand(Class({"Rocks"}), "添加模型");
    EXPECT_FALSE(outcome.result);
    EXPECT_TRUE(outcome.createdItems.empty());
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    // The class path and the item's name are joined with hyphens: Trees, Small, then Oak. It names
    // the item that holds the key, not the refused "Again".
    EXPECT_EQ(ui.MessageBoxes()[0].text, "导入元素和元素<Trees-Small-Oak>重复，导入取消！");
    EXPECT_EQ(ui.MessageBoxes()[0].icon, Platform::MB_ICONWARNING);
}

} // namespace
