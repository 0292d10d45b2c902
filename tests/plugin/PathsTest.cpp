// Folders derived from the module's folder and the host's installation folder, path pieces,
// the configuration reader with write-back, and temporary names.
#include "TestHost.h"

#include "platform/FileSystem.h"
#include "platform/PathPieces.h"
#include "platform/ProfileFile.h"
#include "platform/TempFiles.h"
#include "platform/Text.h"
#include "plugin/Config.h"
#include "plugin/Paths.h"

#include <ctime>
#include <gtest/gtest.h>
#include <set>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace KVTessaModelManager;

// A fresh install layout: <root>/bin is the module folder, the library folder below <root>/Data.
class Layout : public ::testing::Test {
protected:
    void SetUp() override {
        // This has to come before TMPDIR is set below, because temp_directory_path reads that
        // variable.
        root = fs::temp_directory_path() / ("kvpaths-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        fs::create_directories(root / "tmp");
        // The folder name is not plain ASCII, so the paths derived through it also carry
        // multi-byte text.
        library = root / "Data" / "模型管理器" / "ModelFile";
        fs::create_directories(library);
        // Points the module at the bin folder of this layout, whatever folder the test program
        // itself runs from.
        setenv("KVTESSA_MODULE_FOLDER", (root / "bin").c_str(), 1);
        setenv("TMPDIR", (root / "tmp").c_str(), 1);
        TestHost::SetInstallAnswer(TestHost::InstallAnswer::NoHostService);
        // Folders once found are kept for the whole process. Without the reset a case would be
        // given the folders of an earlier one, whose root is already deleted.
        ResetFolderCache();
    }
    void TearDown() override {
        unsetenv("KVTESSA_MODULE_FOLDER");
        // Left in place, it would make the next case build its root inside a folder that no longer
        // exists.
        unsetenv("TMPDIR");
        TestHost::SetInstallAnswer(TestHost::InstallAnswer::NoHostService);
        ResetFolderCache();
        fs::remove_all(root);
    }
    // Asks the file with a default of its own, so a key that is missing can be told from one that
    // was written back.
    std::string ConfigValue(const std::string& section, const std::string& key) {
        return Platform::GetProfileText(GetConfigFile(), section, key, "<none>");
    }
    fs::path root, library;
};

TEST_F(Layout, LibraryFoldersDeriveFromTheModuleFolder) {
    EXPECT_EQ(GetModuleFolder(), (root / "bin").string());
    // The install root lies two levels above the module folder: for /tmp/x/bin it is /tmp. The
    // library hangs one level lower, below /tmp/x/Data.
    EXPECT_EQ(GetInstallRoot(), root.parent_path().string());
    EXPECT_EQ(GetLibraryFolder(), library.string());
    EXPECT_EQ(GetLibraryPreviewFolder(), (library / "Preview").string());
    EXPECT_EQ(GetConfigFile(), (library / "Config.ini").string());
    // Compared in canonical form, so only the place counts and not the spelling. The picture lies
    // beside the ModelFile folder, not in it.
    EXPECT_EQ(CanonicalPath(GetDefaultPreviewPicture()),
              (root / "Data" / "模型管理器" / "Default.png").string());
    EXPECT_EQ(CanonicalPath(GetStartupFile()), (root / "Data" / "模型管理器" / "startup.ini").string());
}

TEST_F(Layout, ViewRootFollowsTheHostsAnswer) {
    // Expected both without a service and with a service that does not know the folder, e.g.
    // /tmp/VU3DIzud for a root of /tmp/x.
    const std::string fallback = root.parent_path().string() + "/VU3DIzud";
    struct Case {
        TestHost::InstallAnswer answer;
        std::string folder;
        std::string viewRoot;
    } cases[] = {
        {TestHost::InstallAnswer::NoHostService, "", fallback},
        {TestHost::InstallAnswer::DoesNotKnow, "", fallback},
        {TestHost::InstallAnswer::Knows, "/opt/view/", "/opt/view"},
        {TestHost::InstallAnswer::Knows, "\\\\server\\view", "//server/view"},
        {TestHost::InstallAnswer::Knows, "", ""},
    };
    for (const Case& c : cases) {
        // A folder found in one row would otherwise be answered in the next.
        ResetFolderCache();
        TestHost::SetInstallAnswer(c.answer, c.folder);
        // A trailing slash is dropped and backslashes become slashes, so \\server\view turns into
        // //server/view. A host that knows the folder but gives an empty one gets an empty root,
        // not the fallback.
        EXPECT_EQ(GetViewRoot(), c.viewRoot) << c.folder;
        // Joining onto an empty root would give /media/materials/textures, a path at the top of
        // the file system, so an empty root has to give an empty folder.
        EXPECT_EQ(GetTexturesFolder(), c.viewRoot.empty() ? "" : c.viewRoot + "/media/materials/textures");
        EXPECT_EQ(GetModelsFolder(), c.viewRoot.empty() ? "" : c.viewRoot + "/media/models");
    }
    // The last row is still in force here: the host answers with an empty folder.
    EXPECT_EQ(GetModelCacheFolder(), "") << "nothing is derived from an empty view root";

    // An empty answer is asked again; a found folder is kept.
    TestHost::SetInstallAnswer(TestHost::InstallAnswer::Knows, "/opt/other");
    // There is no cache reset before this call, so the new folder can only come from asking again.
    EXPECT_EQ(GetViewRoot(), "/opt/other");
    int queries = TestHost::InstallQueries();
    TestHost::SetInstallAnswer(TestHost::InstallAnswer::Knows, "/opt/third");
    EXPECT_EQ(GetViewRoot(), "/opt/other");
    // The unchanged count shows that the host was not even asked, not merely that its new answer
    // was dropped.
    EXPECT_EQ(TestHost::InstallQueries(), queries);
}

TEST_F(Layout, ModelCacheFolderIsCreatedOneLevelOnFirstUse) {
    TestHost::SetInstallAnswer(TestHost::InstallAnswer::Knows, (root / "view").string());
    fs::path cache = root / "view" / "media" / "models" / "KVTessaModelManager";
    // The path comes back although the folder could not be made, because media/models above it is
    // missing.
    EXPECT_EQ(GetModelCacheFolder(), cache.string());
    EXPECT_FALSE(fs::exists(cache)) << "only one level is created";
    fs::create_directories(root / "view" / "media" / "models");
    EXPECT_EQ(GetModelCacheFolder(), cache.string());
    EXPECT_TRUE(fs::is_directory(cache)) << "a folder that could not be made is tried again";
}

TEST_F(Layout, PathPiecesTakeEitherSeparator) {
    struct Case {
        const char* path;
        const char* parent;
        const char* name;
        const char* title;
        const char* extension;
    } cases[] = {
        {"C:\\models\\tree.glb", "C:/models", "tree.glb", "tree", "glb"},
        {"a/b\\a.b.png", "a/b", "a.b.png", "a.b", "png"},
        {"dir/archive.", "dir", "archive.", "archive", ""},
        {".hidden", "", ".hidden", ".hidden", ""},
        {"dir.v2\\file", "dir.v2", "file", "file", ""},
        {"folder\\", "", "folder/", "folder/", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetParentFolder(c.path), c.parent) << c.path;
        EXPECT_EQ(GetFileName(c.path), c.name) << c.path;
        EXPECT_EQ(GetFileTitle(c.path), c.title) << c.path;
        EXPECT_EQ(GetExtension(c.path), c.extension) << c.path;
    }
}

TEST_F(Layout, MissingKeysReadAsTheirDefaultAndStandInTheFileAfterwards) {
    // The default is passed as text and converted like a value from the file; the same call also
    // writes it there.
    EXPECT_EQ(ReadConfigInt("图片格式", "最大尺寸", "512"), 512);
    EXPECT_EQ(ConfigValue("图片格式", "最大尺寸"), "512");
    EXPECT_DOUBLE_EQ(ReadConfigReal("参数检测", "glb文件上传大小限制(MB)", "20"), 20.0);
    EXPECT_FALSE(ReadConfigSwitch("Varden定制模型管理器", "允许导出当前目录同一级内容配置", "0"));
    EXPECT_EQ(ConfigValue("Varden定制模型管理器", "允许导出当前目录同一级内容配置"), "0");

    // Without write-back the file stays as it was.
    EXPECT_EQ(ReadConfigText("Test", "替换模型ID", "10000", false), "10000");
    EXPECT_EQ(ConfigValue("Test", "替换模型ID"), "<none>");

    // The marker itself as a value counts as missing.
    ASSERT_TRUE(WriteConfigText("Test", "替换模型ID", "<UnexistFlag!>"));
    EXPECT_EQ(ReadConfigInt("Test", "替换模型ID", "10000"), 10000);
    // The marker does not stay in the file: the default takes its place.
    EXPECT_EQ(ConfigValue("Test", "替换模型ID"), "10000");

    for (const auto& entry : fs::directory_iterator(library))
        EXPECT_EQ(entry.path().filename(), "Config.ini") << "no temporary file is left beside it";
}

TEST_F(Layout, ConfigValuesConvertAsTheirReaders) {
    struct Case {
        const char* text;
        bool on;
        int integer;
        double real;
    } cases[] = {
        {"0", false, 0, 0.0},  {"1", true, 1, 1.0},    {"0.5", true, 0, 0.5},
        {"abc", true, 0, 0.0}, {"20", true, 20, 20.0},
    };
    // The three readers judge the same text differently. "0.5" is on, 0 as an integer and 0.5 as a
    // real; "abc" is on although both numbers are 0. Of these texts only "0" is off.
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteConfigText("S", "k", c.text));
        EXPECT_EQ(ReadConfigSwitch("S", "k", "0"), c.on) << c.text;
        // The default 7 is not expected in any row: it stands in for a missing key, not for a text
        // that is no number.
        EXPECT_EQ(ReadConfigInt("S", "k", "7"), c.integer) << c.text;
        EXPECT_DOUBLE_EQ(ReadConfigReal("S", "k", "7"), c.real) << c.text;
    }
}

TEST_F(Layout, TemporaryNamesAreFreshFilesInTheirFolder) {
    std::string first = MakeTempFileName(), second = MakeTempFileName();
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second) << "two names within one second differ";
    // SetUp makes tmp but not lumotmp, so the call has to create that folder.
    EXPECT_EQ(GetParentFolder(first), (root / "tmp" / "lumotmp").string());
    std::string name = GetFileName(first);
    // Guards the subtraction of 4 below, which would wrap round for a shorter name.
    ASSERT_GT(name.size(), 4u);
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    // Checks the part before ".tmp" for digits and the capitals A to F. The parameter is an
    // unsigned char because the character tests are undefined for negative values.
    EXPECT_TRUE(std::all_of(name.begin(), name.end() - 4, [](unsigned char c) {
        return std::isxdigit(c) && !std::islower(c);
    })) << name;
    EXPECT_TRUE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
    // With an extension the name is reserved as a whole: no placeholder without it is left.
    std::string picture = MakeTempFileName("png");
    ASSERT_GT(picture.size(), 8u);
    EXPECT_EQ(picture.substr(picture.size() - 8), ".tmp.png");
    EXPECT_TRUE(fs::exists(picture));
    // Cutting the four characters of ".png" gives the name a placeholder would have had.
    EXPECT_FALSE(fs::exists(picture.substr(0, picture.size() - 4)));
    // Here the extension is given with its dot, while MakeTempFileName above takes it without one.
    std::string jpeg = MakeTempTemplateName("", ".jpg");
    EXPECT_EQ(GetExtension(jpeg), "jpg");
    EXPECT_TRUE(fs::exists(jpeg));
    EXPECT_FALSE(fs::exists(jpeg.substr(0, jpeg.size() - 4)));

    std::string made = MakeTempTemplateName("glb");
    EXPECT_EQ(GetParentFolder(made), (root / "tmp").string());
    // rfind from position 0 can only match at the start, so this tests for the prefix.
    EXPECT_EQ(GetFileName(made).rfind("glb", 0), 0u);
    EXPECT_TRUE(fs::exists(made));
    setenv("TMPDIR", (root / "missing").c_str(), 1);
    // No file can be made in a missing folder, so a fixed name in that same folder comes back
    // instead.
    EXPECT_EQ(MakeTempTemplateName("glb"), (root / "missing" / "glbTemplate.data").string());
}

TEST_F(Layout, TemporaryNameTakesTheNextCounterWhenAnotherProcessHoldsIt) {
    // Another process of the same second may already hold the next names: they must be skipped, never
    // shared. The names it holds are made for this second and the next, so a tick cannot dodge them.
    std::string first = MakeTempFileName();
    ASSERT_FALSE(first.empty());
    const std::string folder = GetParentFolder(first) + "/";
    const std::string title = GetFileTitle(first);
    std::set<std::string> held;
    for (std::uint32_t second : {0u, 1u}) {
        std::string seconds =
            Platform::FormatText("%X", static_cast<std::uint32_t>(std::time(nullptr)) + second);
        // Only the round for the current second compares the digits. In the next round the title
        // naturally starts with other ones, and just the number of digits is used.
        if (title.rfind(seconds, 0) != 0 && second == 0)
            continue; // the clock ticked between the two calls; the next second still clashes
        // For 65A0B1C2 as the seconds, the title 65A0B1C21F leaves 1F, which is 31 in base 16.
        unsigned long counter = std::stoul(title.substr(seconds.size()), nullptr, 16);
        // Holds a run of five names, so stepping over a single one is not enough. After 1F these
        // are 20 to 24.
        for (unsigned long next = counter + 1; next <= counter + 5; ++next) {
            std::string name = folder + seconds + Platform::FormatText("%lX", next) + ".tmp";
            std::ofstream(name) << "held by another process";
            held.insert(name);
        }
    }
    std::string fresh = MakeTempFileName();
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(held.count(fresh), 0u) << fresh;
    // A held file has text in it, so a size of 0 shows that the file is new.
    EXPECT_EQ(fs::file_size(fresh), 0u) << "a fresh file, not another process's";
    // Reading each file back shows that none was emptied or written over on the way to the free
    // name.
    for (const std::string& name : held) {
        std::ifstream in(name);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "held by another process") << name;
    }
}

TEST_F(Layout, AutoDeleteListRemovesItsFilesWithItsOwner) {
    std::string kept = (root / "kept.txt").string(), gone = (root / "gone.tmp").string();
    std::ofstream(kept) << "k";
    std::ofstream(gone) << "g";
    {
        CFilesAutoDelete files;
        files.Add(gone);
        files.Add((root / "never-made.tmp").string()); // errors are ignored
    }
    // Nothing in the block deletes the file; it goes when the list is destroyed at the closing
    // brace.
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(fs::exists(kept));
}

} // namespace
