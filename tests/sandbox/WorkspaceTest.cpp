// Tests of the workspace and its settings: first-use defaults, reopening, damaged files, settings
// errors, the login texts and the masking of the token.
#include "sandbox/store/Workspace.h"
#include "sandbox/store/WorkspaceFiles.h"

#include "platform/FileSystem.h"
#include "platform/Guid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Sandbox;

// Checks the workspace against real files in a temporary folder, and the settings mostly as text
// in memory. The workspace tests open a folder, change it through the object or behind its back,
// then look at the error text, the bytes on disk or a second open. The settings tests send text
// through the parser and back through the formatter. Each TempFolder is declared before the
// workspaces that live in it, so they are destroyed first and the tree is removed last.
struct TempFolder {
    std::string path;
    TempFolder() { MakeFreshFolder(Platform::SystemTempFolder(), "sbstore-ws-", path, nullptr); }
    // A failed ASSERT returns from the test at once, so the clean-up sits in the destructor, where
    // it runs on that path too.
    ~TempFolder() { RemoveFolderTree(path, nullptr); }
};

std::string ReadText(const std::string& path) {
    std::string text;
    Platform::ReadWholeFile(path, text);
    return text;
}

TEST(Workspace, FirstOpenCreatesEverythingAndReopenKeepsIt) {
    TempFolder temp;
    std::string root = temp.path + "/ws";
    std::string deviceId, token;
    {
        // The inner block ends this workspace before the second one opens the same root, so what
        // is found later has to come from disk.
        Workspace ws;
        std::string error;
        ASSERT_TRUE(ws.Open(root, &error)) << error;
        for (const std::string& folder :
             {ws.StoreFolder(), ws.ModuleFolder(), ws.LibraryFolder() + "/Preview",
              ws.TexturesFolder() + "/Model", ws.ModelsFolder(), ws.DownloadFolder()})
            EXPECT_TRUE(Platform::IsFolder(folder)) << folder;
        EXPECT_TRUE(Platform::IsRegularFile(ws.SettingsFile()));
        EXPECT_TRUE(Platform::IsRegularFile(ws.StoreDatabase()));
        EXPECT_TRUE(Platform::IsRegularFile(ws.SceneDatabase()));
        EXPECT_EQ(ws.LibraryFolder(), root + "/Data/模型管理器/ModelFile");

        deviceId = ws.GetSettings().serverDeviceId;
        token = ws.GetSettings().login.token;
        // The device id must parse as a GUID, while the token only has to be non-empty.
        Platform::GUID guid;
        EXPECT_TRUE(Platform::GuidFromString(deviceId, guid)) << deviceId;
        EXPECT_FALSE(token.empty());
        EXPECT_TRUE(HasRight(ws.GetSettings(), "delete model"));

        // The class is stored through Items() and the rights through SaveSettings, so the reopen
        // below checks both ways of keeping data.
        int classId = 0;
        ASSERT_TRUE(ws.Items().CreateClass(0, "树木", classId, &error)) << error;
        // Replacing the list changes only memory until SaveSettings. Dropping "delete model",
        // which a new workspace grants, gives a difference that the reopened one can show.
        ws.GetSettings().rights = {"view"};
        ASSERT_TRUE(ws.SaveSettings(&error)) << error;
    }
    Workspace again;
    std::string error;
    ASSERT_TRUE(again.Open(root, &error)) << error;
    EXPECT_EQ(again.GetSettings().serverDeviceId, deviceId);
    EXPECT_EQ(again.GetSettings().login.token, token);
    // If the reader merged the stored list with the default rights, or fell back to them, "delete
    // model" would be back here.
    EXPECT_FALSE(HasRight(again.GetSettings(), "delete model"));
    int classId = 0;
    EXPECT_TRUE(again.Items().FindClass(0, "树木", classId));
}

TEST(Workspace, TwoNewWorkspacesAreDifferentDevices) {
    TempFolder temp;
    // Both workspaces stay open together, so neither may depend on being the only one in the
    // process.
    Workspace a, b;
    ASSERT_TRUE(a.Open(temp.path + "/a", nullptr));
    ASSERT_TRUE(b.Open(temp.path + "/b", nullptr));
    EXPECT_NE(a.GetSettings().serverDeviceId, b.GetSettings().serverDeviceId);
    EXPECT_NE(a.GetSettings().login.token, b.GetSettings().login.token);
}

TEST(Workspace, DamagedFilesAreReportedAndLeftAsTheyAre) {
    struct Case {
        const char* file;
        const char* bytes;
        const char* mention;
    };
    // The rows are JSON cut off in the middle, well-formed JSON with a misspelt member, and plain
    // text in place of each of the two databases.
    const Case cases[] = {
        {"settings.json", "{ \"login\": ", "settings"},
        {"settings.json", "{ \"rihgts\": [] }", "rihgts"},
        {"store.db", "this is not a database, just text that is long enough to look like a header",
         "store.db"},
        {"scene.db", "this is not a database, just text that is long enough to look like a header",
         "scene.db"},
    };
    for (const Case& c : cases) {
        TempFolder temp;
        std::string root = temp.path + "/ws";
        // The root is made by hand so that the damaged file is there before the first Open, which
        // would otherwise create a good one.
        ASSERT_TRUE(CreateFolders(root, nullptr));
        ASSERT_TRUE(Platform::WriteFileAtomically(root + "/" + c.file, c.bytes));
        Workspace ws;
        std::string error;
        EXPECT_FALSE(ws.Open(root, &error)) << c.file;
        EXPECT_NE(error.find(c.mention), std::string::npos) << error;
        // Writing defaults over a file that cannot be read would destroy what the user might still
        // repair, so the bytes must match exactly.
        EXPECT_EQ(ReadText(root + "/" + c.file), c.bytes) << c.file;
    }
}

TEST(Settings, ErrorsNameTheMember) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // The expected texts are searched for as parts of the error, so a row may stop before the
    // numbers. In the clip row nearClip is 10, which is positive: the message starting with those
    // words also has to cover a far plane that is not beyond the near one.
    const Case cases[] = {
        {"[1, 2]", "settings must be an object"},
        {R"({"login": {"loggedIn": "yes"}})", "login.loggedIn must be true or false"},
        {R"({"login": {"password": "x"}})", "login.password is not a known setting"},
        {R"({"rights": ["delete model", 3]})", "rights must be a list of texts"},
        {R"({"converters": {"skp": {"command": "convert.sh"}}})",
         "converters.skp.command must be a list of texts"},
        {R"({"converters": {"qdx": {"timeoutSeconds": 0}}})",
         "converters.qdx.timeoutSeconds must lie between"},
        {R"({"view": {"width": 1.5}})", "view.width must be a whole number"},
        {R"({"view": {"eye": [1, 2]}})", "view.eye must be a list of three numbers"},
        {R"({"view": {"eye": [0, 0, 0], "target": [0, 0, 0]}})", "view.eye and view.target must differ"},
        {R"({"view": {"nearClip": 10, "farClip": 5}})", "view.nearClip must be positive"},
        {R"({"version": 2})", "version must lie between"},
        {"deep", "settings: JSON nested deeper than 64 levels"},
    };
    for (const Case& c : cases) {
        Settings settings;
        // The marker differs from the default project name, so a parse that resets the settings
        // before failing is noticed as well as one that fills them halfway.
        settings.projectName = "unchanged";
        std::string error;
        // Deep nesting would walk the reader's and the JSON library's recursion off the stack.
        const std::string text =
            std::string_view(c.text) == "deep"
                ? R"({"login":)" + std::string(100000, '[') + std::string(100000, ']') + "}"
                : std::string(c.text);
        // A failure prints c.text and not text, so the deep case shows as one word instead of
        // 200,000 brackets.
        EXPECT_FALSE(ParseSettings(text, settings, &error)) << c.text;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << " gave: " << error;
        EXPECT_EQ(settings.projectName, "unchanged") << "a failed parse must not change the settings";
    }
}

// The settings text with one whole-number member set: its dotted path ("*" standing for "skp").
std::string TextWithMember(std::string_view path, long long value) {
    std::string text = std::to_string(value);
    std::string key;
    std::vector<std::string> keys;
    // The added dot closes the last key; without it "view.width" would yield only "view".
    for (char c : std::string(path) + ".") {
        if (c != '.') {
            key += c == '*' ? std::string("skp") : std::string(1, c);
            continue;
        }
        keys.push_back(key);
        key.clear();
    }
    // Wrapping runs from the innermost key outwards. For "view.width" and 800 the text grows from
    // 800 to {"width": 800} and then to {"view": {"width": 800}}.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        text = "{\"" + *it + "\": " + text + "}";
    return text;
}

// Every whole-number setting has one range: the reader takes its ends, refuses one past either end
// with the words CheckSettingValue gives, and the two agree for every setting of the table.
TEST(Settings, TheReaderTakesExactlyTheRangeOfTheTable) {
    // The list is kept by hand, so a new whole-number setting is tested only once it is added
    // here.
    const WholeSetting all[] = {WholeSetting::ViewWidth,
                                WholeSetting::ViewHeight,
                                WholeSetting::ConverterTimeoutSeconds,
                                WholeSetting::CommitEntryDelayMs,
                                WholeSetting::CommitFailAfterObjects,
                                WholeSetting::CommitFailPolls};
    for (WholeSetting setting : all) {
        const WholeSettingRange& range = RangeOf(setting);
        // Both ends belong to the range. Each is parsed with all other members left at their
        // defaults, so it must also be valid beside those.
        for (long long value :
             {static_cast<long long>(range.minimum), static_cast<long long>(range.maximum)}) {
            Settings settings;
            std::string error;
            EXPECT_TRUE(ParseSettings(TextWithMember(range.path, value), settings, &error)) << error;
            EXPECT_TRUE(CheckSettingValue(setting, value, &error)) << range.path << " " << value;
        }
        // The LL suffix makes the sums long long, so a bound at the edge of int cannot overflow.
        // 9000000000 does not fit 32 bits, so the value must reach the check in a wider type.
        for (long long value : {range.minimum - 1LL, range.maximum + 1LL, 2147483647LL, 9000000000LL}) {
            Settings settings;
            std::string readerError, checkError;
            EXPECT_FALSE(ParseSettings(TextWithMember(range.path, value), settings, &readerError))
                << range.path << " " << value;
            // This must be an ASSERT: with an empty checkError the substr below would start past
            // the end and throw.
            ASSERT_FALSE(CheckSettingValue(setting, value, &checkError)) << range.path << " " << value;
            std::string path(range.path);
            // The table's path keeps the "*", but the reader names the converter it met, so the
            // star is filled in before comparing.
            if (path.find('*') != std::string::npos)
                path.replace(path.find('*'), 1, "skp");
            // Only the path and the prefix may differ. For view.width the tail is " must lie
            // between 1 and 16384", taken from checkError after the table's path.
            EXPECT_EQ(readerError, "settings: " + path + checkError.substr(range.path.size()));
        }
    }
    std::string error;
    // The loop takes its limits from the table itself, so it would accept a changed limit. This
    // literal text pins one range.
    EXPECT_FALSE(CheckSettingValue(WholeSetting::CommitEntryDelayMs, 2000000, &error));
    EXPECT_EQ(error, "commit.entryDelayMs must lie between 0 and 60000");
}

// Settings the reader would refuse are never written: the save fails, the file stays as it was and
// the workspace opens again.
TEST(Workspace, SettingsOutsideTheirRangeAreNotSaved) {
    struct Case {
        // A plain function pointer is enough because the lambdas below capture nothing; one with a
        // capture would not convert.
        void (*set)(Settings&);
        const char* expected;
    };
    const Case cases[] = {
        {[](Settings& s) { s.commitEntryDelayMs = 2147483647; },
         "commit.entryDelayMs must lie between 0 and 60000"},
        {[](Settings& s) { s.commitFailAfterObjects = 2000000; },
         "commit.failAfterObjects must lie between -1 and 1000000"},
        {[](Settings& s) { s.commitFailPolls = 2000000; }, "commit.failPolls must lie between 0 and 1000000"},
        {[](Settings& s) { s.view.width = 0; }, "view.width must lie between 1 and 16384"},
    };
    for (const Case& c : cases) {
        TempFolder temp;
        std::string before;
        {
            Workspace ws;
            std::string error;
            ASSERT_TRUE(ws.Open(temp.path, &error)) << error;
            // Open writes the file on first use, so the text to compare with can only be read
            // after it.
            before = ReadText(temp.path + "/settings.json");
            // The change goes straight into the live settings without a check; the range is first
            // tested by the save.
            c.set(ws.GetSettings());
            EXPECT_FALSE(ws.SaveSettings(&error));
            EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        }
        // The comparison comes after the workspace is destroyed, so a write during its destruction
        // would be caught too.
        EXPECT_EQ(ReadText(temp.path + "/settings.json"), before);
        Workspace again;
        std::string error;
        EXPECT_TRUE(again.Open(temp.path, &error)) << error;
    }
}

TEST(Settings, MissingMembersKeepDefaultsAndFormatReadsBack) {
    Settings settings;
    std::string error;
    ASSERT_TRUE(ParseSettings(R"({"project": {"code": "P-7"}, "view": {"width": 800}})", settings, &error))
        << error;
    EXPECT_EQ(settings.projectCode, "P-7");
    EXPECT_EQ(settings.projectName, "沙盒项目");
    EXPECT_EQ(settings.view.width, 800);
    // The view object is present but has no height, so defaults apply to each member and not only
    // to whole objects that are absent.
    EXPECT_EQ(settings.view.height, 720);

    settings.skpConverter.command = {"/opt/conv/skp2mod", "--quiet"};
    settings.qdxConverter.timeoutSeconds = 12;
    // These fractions are exact in binary, so the values read back can be compared for equality.
    settings.view.eye = {1.5, -2.25, 3.0};
    settings.rights = {"delete model", "commit"};
    // Settings start out logged in, so a false that the formatter left out would read back as
    // true.
    settings.login.loggedIn = false;
    Settings back;
    ASSERT_TRUE(ParseSettings(FormatSettings(settings), back, &error)) << error;
    EXPECT_EQ(back.skpConverter.command, settings.skpConverter.command);
    EXPECT_EQ(back.qdxConverter.timeoutSeconds, 12);
    EXPECT_EQ(back.view.eye, settings.view.eye);
    EXPECT_EQ(back.rights, settings.rights);
    EXPECT_FALSE(back.login.loggedIn);
    EXPECT_EQ(back.projectCode, "P-7");
}

TEST(Settings, TheTokenIsMaskedWhereverSettingsAreShown) {
    Settings settings;
    settings.login.token = "s3cr3t-t0ken";
    std::string shown = DescribeSettings(settings);
    EXPECT_EQ(shown.find("s3cr3t-t0ken"), std::string::npos);
    // The stars show that the token is still listed in masked form; leaving it out altogether
    // would fail here.
    EXPECT_NE(shown.find("***"), std::string::npos);
    EXPECT_NE(FormatSettings(settings).find("s3cr3t-t0ken"), std::string::npos) << "the file itself keeps it";
}

TEST(Settings, LoginTextsComeFromTheSettings) {
    Settings settings;
    settings.login.userId = "u-1";
    settings.login.userName = "张三";
    settings.login.server = "srv";
    settings.login.tenant = "t-9";
    settings.projectCode = "CODE";
    settings.projectName = "项目";
    settings.serverDeviceId = "{DEV}";
    // The places in this array are fixed by index, so moving a text breaks whoever reads it by
    // number. Places 3, 4, 7, 8 and 10 are not checked here.
    std::array<std::string, 12> texts;
    ASSERT_TRUE(GetLoginTexts(settings, texts));
    EXPECT_EQ(texts[0], "u-1");
    EXPECT_EQ(texts[1], "CODE");
    EXPECT_EQ(texts[2], "项目");
    EXPECT_EQ(texts[5], "srv");
    EXPECT_EQ(texts[6], "{DEV}");
    EXPECT_EQ(texts[9], "t-9");
    EXPECT_EQ(texts[11], "张三");

    settings.login.loggedIn = false;
    // The marker shows that a refused call leaves the caller's texts alone instead of clearing
    // them.
    texts.fill("kept");
    EXPECT_FALSE(GetLoginTexts(settings, texts));
    EXPECT_EQ(texts[1], "kept");
}

TEST(Workspace, SeedingCopiesOnlyWhatIsMissing) {
    TempFolder temp;
    std::string source = temp.path + "/Data";
    ASSERT_TRUE(CreateFolders(source + "/shaders", nullptr));
    // The source repeats the layout below the workspace's data folder, so its Config.ini has the
    // same relative path as the one in the library folder.
    ASSERT_TRUE(CreateFolders(source + "/模型管理器/ModelFile", nullptr));
    ASSERT_TRUE(Platform::WriteFileAtomically(source + "/shaders/a.txt", "shader a"));
    ASSERT_TRUE(Platform::WriteFileAtomically(source + "/Default.png", "png bytes"));
    ASSERT_TRUE(Platform::WriteFileAtomically(source + "/模型管理器/ModelFile/Config.ini", "[x]\ny=1\n"));

    Workspace ws;
    ASSERT_TRUE(ws.Open(temp.path + "/ws", nullptr));
    // This must be written before seeding. Its text differs from the source's, so an overwrite
    // would show.
    ASSERT_TRUE(Platform::WriteFileAtomically(ws.LibraryFolder() + "/Config.ini", "[mine]\nkept=1\n"));
    std::string error;
    ASSERT_TRUE(ws.SeedDataFiles(source, &error)) << error;
    EXPECT_EQ(ReadText(ws.DataFolder() + "/shaders/a.txt"), "shader a");
    EXPECT_EQ(ReadText(ws.DataFolder() + "/Default.png"), "png bytes");
    EXPECT_EQ(ReadText(ws.LibraryFolder() + "/Config.ini"), "[mine]\nkept=1\n");
    // A source folder that does not exist is an error, not an empty set of files to copy.
    EXPECT_FALSE(ws.SeedDataFiles(temp.path + "/nowhere", &error));
}

TEST(Workspace, HeightFieldPathsCountFromTheWorkspace) {
    TempFolder temp;
    Workspace ws;
    ASSERT_TRUE(ws.Open(temp.path, nullptr));
    // An unset height field stays empty; joining it to the folder would give a path that looks
    // set.
    EXPECT_EQ(ws.HeightFieldFile(), "");
    ws.GetSettings().view.heightField = "terrain/h.txt";
    // No such file is ever created, so the path is built from the setting alone, whether or not
    // the file exists.
    EXPECT_EQ(ws.HeightFieldFile(), ws.Folder() + "/terrain/h.txt");
    ws.GetSettings().view.heightField = "/abs/h.txt";
    // A path starting with a slash is used as it is, without the workspace folder in front.
    EXPECT_EQ(ws.HeightFieldFile(), "/abs/h.txt");
}

} // namespace
