// The layout files of the class menu: the export of the class's model sizes and the import of a
// placement list into the scene editor's table.
#include "LibraryFixture.h"

#include "editor/Listener.h"
#include "platform/DebugOutput.h"
#include "platform/Text.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>

namespace {

using Json = nlohmann::json;

// Gives each test one class with two readable items. The boxes differ in shape and position, so a
// mixed-up axis or a wrong reference point shows in the numbers. Debug output is collected in
// `debug`, because the layout commands report most of their failures there and not in a message
// box.
class LayoutFilesTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        previousSink = Platform::SetDebugOutputSink([this](std::string_view text) { debug += text; });
        // The editor's table and selection are shared between tests, so they are emptied here and
        // again in TearDown. Otherwise the counts of placed models would depend on the tests run
        // before.
        CListener& editor = SceneEditor();
        editor.placedModels = PlacedModelMap();
        editor.selection.clear();
        plants = Class({"植物"});
        // The box of a is centred on its origin in X and Y, while b's starts at its origin. Only b
        // can show whether a placement goes by the centre of the box or by the model's origin.
        a = Item(plants, "a", "20190412;1;{A};{A};0;0;0;0;1", Box("a", {-1, -1, 0}, {1, 1, 2}));
        b = Item(plants, "b", "20150320;1;{B};{B};0;0;0;0", Box("b", {0, 0, 0}, {2, 4, 1}));
        Open(callbacks);
    }

    void TearDown() override {
        // The sink's lambda holds `this`, so it has to be taken out before the fixture is
        // destroyed.
        Platform::SetDebugOutputSink(previousSink);
        SceneEditor().placedModels = PlacedModelMap();
        SceneEditor().selection.clear();
        LibraryTest::TearDown();
    }

    std::string Write(const std::string& name, const Json& json) {
        const std::string path = folder + "/" + name;
        EXPECT_TRUE(Platform::WriteFileAtomically(path, json.dump()));
        return path;
    }

    // The file dialog's answer is queued first, because the command opens the dialog while it
    // runs.
    Sandbox::LibraryCommandOutcome Import(int classId, const std::string& path) {
        ui.AnswerFileDialog(path);
        return host.Library().RunClassCommand(classId, kLayoutImportCommand);
    }

    // An empty centre leaves the member out altogether, which is how a placement without a
    // position is made. The angle is in radians.
    static Json Placement(const char* name, std::vector<double> center, double angle = 0) {
        Json placement = {
            {"name", name}, {"GUID", "{8D3C1F2A-0B4E-4C6D-9E7F-112233445566}"}, {"angle", angle}};
        if (!center.empty())
            placement["center"] = center;
        return placement;
    }

    // Wraps the placements in the header the import accepts: this type text, a version, and the
    // list under "Data".
    static Json Layout(Json data) {
        return {{"Type", "Pelmora布置数据"}, {"version", 1}, {"Data", std::move(data)}};
    }

    // The one file dialog the command showed: both commands share the json filter and extension.
    void ExpectLayoutDialog(bool open, const char* title, unsigned flag) {
        ASSERT_EQ(ui.CommonDialogs().size(), 1u);
        const Platform::FileDialogRequest& request = ui.CommonDialogs()[0].file;
        EXPECT_EQ(request.open, open);
        EXPECT_EQ(request.title, title);
        EXPECT_EQ(request.defaultExtension, "json");
        EXPECT_EQ(request.filter, "导出文件(*.json)|*.json||");
        EXPECT_NE(request.flags & flag, 0u);
    }

    // Left as constructed: the layout commands work without an add or insert callback.
    KVTessaModelManager::ManagerCallbacks callbacks;
    std::function<void(std::string_view)> previousSink;
    std::string debug;
    int plants = 0, a = 0, b = 0;
};

// Width is the extent in Y, length the extent in X and height the extent in Z. The box of b runs
// from 0, 0, 0 to 2, 4, 1 and therefore gives width 4, length 2, height 1.
TEST_F(LayoutFilesTest, TheExportWritesEachItemsExtentAndAnEmptyClassGivesNoData) {
    // A doubled extension is reduced to one: the file is written as sizes.json, and
    // sizes.json.json must not appear.
    ui.AnswerFileDialog(folder + "/sizes.json.json");
    EXPECT_TRUE(host.Library().RunClassCommand(plants, kLayoutExportCommand).result);
    ExpectLayoutDialog(false, "导出文件", Platform::OFN_OVERWRITEPROMPT);
    EXPECT_EQ(ui.CommonDialogs()[0].file.initialName, "导出的模型配置信息");
    EXPECT_FALSE(Platform::PathExists(folder + "/sizes.json.json"));
    const Json written = Json::parse(Read(folder + "/sizes.json"));
    EXPECT_EQ(written, Json::parse(R"({"version": 1, "Type": "Sennet导出补充长宽数据", "Data": [
        {"name": "a", "width": 2.0, "length": 2.0, "height": 2.0},
        {"name": "b", "width": 4.0, "length": 2.0, "height": 1.0}]})"));
    EXPECT_EQ(host.Instances().size(), 0u) << "the measured instances are gone";

    // A class without items is still a successful export. "Data" is then an empty list and not a
    // missing member.
    ui.AnswerFileDialog(folder + "/empty.json");
    EXPECT_TRUE(host.Library().RunClassCommand(Class({"空"}), kLayoutExportCommand).result);
    EXPECT_EQ(Json::parse(Read(folder + "/empty.json"))["Data"], Json::array());

    // A name that is not UTF-8 (an old file name) is written with a replacement character.
    // The sandbox's store keeps only UTF-8 names, so the name is changed in the table's own map.
    const int old = Class({"旧"});
    const int latin = Item(old, "cafe", "20190412;1;{L};{L};0;0;0;0;1", Box("l", {0, 0, 0}, {1, 1, 1}));
    CModelManagerInterface& iface = *KVTessaModelManager::currentManagerInterface;
    iface.Resource()->items[latin].name = "caf\xe9";
    // The command is given straight to the interface here, so the class it works on has to be set
    // by hand first.
    iface.currentClassId = old;
    ui.AnswerFileDialog(folder + "/latin.json");
    std::string command = kLayoutExportCommand;
    std::vector<KVTessaResourceManager::NewItemRecord> none;
    EXPECT_TRUE(iface.OnClassCommand(nullptr, command, none));
    // The lone byte 0xE9 is not valid UTF-8 and becomes U+FFFD; the letters before it are kept.
    EXPECT_EQ(Json::parse(Read(folder + "/latin.json"))["Data"][0]["name"], "caf\uFFFD");

    // One unreadable record spoils the whole export: no file is written.
    Item(plants, "坏", "20140425;1;{C}", Box("c", {0, 0, 0}, {1, 1, 1}));
    ui.AnswerFileDialog(folder + "/spoilt.json");
    // The record just added has three fields where its version needs four. The two good items do
    // not save the export, and the user gets no message: the reason goes to the debug output.
    EXPECT_FALSE(host.Library().RunClassCommand(plants, kLayoutExportCommand).result);
    EXPECT_FALSE(Platform::PathExists(folder + "/spoilt.json"));
    EXPECT_NE(debug.find("ModelManager 解码Item扩展数据时出错!\n"), std::string::npos);
    EXPECT_TRUE(ui.MessageBoxes().empty());
}

// Of the five entries three are placed, "x" is reported as not found, and the plain string is
// skipped without entering either count.
TEST_F(LayoutFilesTest, TheImportPlacesTheMatchedItemsOnItsLayerAndReportsTheNamesNotFound) {
    host.SetLocalOrigin({100, 200, 0});
    const std::string path =
        Write("layout.json", Layout({Placement("a", {10, 20, 0}), "not an object", Placement("x", {1, 1, 1}),
                                     Placement("a", {}), Placement("b", {0, 0, 5}, 1.5707963)}));
    ui.AnswerMessageBox(Platform::IDOK);
    EXPECT_TRUE(Import(plants, path).result);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, "已绘制3个, 未找到1个。请确认当前所选分类目录和Json内容匹配!\n\n"
                                         "未找到的模型名: \nx");
    EXPECT_EQ(ui.MessageBoxes()[0].caption, "OstrelKorvane提示");
    EXPECT_EQ(ui.MessageBoxes()[0].icon, Platform::MB_ICONINFORMATION);
    ExpectLayoutDialog(true, "请选择导入文件", Platform::OFN_FILEMUSTEXIST);

    const std::vector<Sandbox::InstanceInfo> instances = host.Instances();
    ASSERT_EQ(instances.size(), 3u);
    auto near = [](const Eigen::Vector3d& a, const Eigen::Vector3d& b) { return (a - b).norm() < 1e-6; };
    // The local origin is added to the file's centre: 100 + 10 and 200 + 20 put the middle at 110,
    // 220. The box reaches 1 to each side, so it runs from 109, 219 to 111, 221, with its
    // underside at the given Z of 0.
    EXPECT_TRUE(near(instances[0].extent.min(), Eigen::Vector3d(109, 219, 0)));
    EXPECT_TRUE(near(instances[0].extent.max(), Eigen::Vector3d(111, 221, 2)));
    EXPECT_TRUE(near(instances[1].extent.center(), Eigen::Vector3d(100, 200, 1)))
        << "no centre: the scene origin";
    // A quarter turn about Z: the 2 x 4 box lies 4 wide in X and 2 in Y.
    EXPECT_TRUE(near(instances[2].extent.min(), Eigen::Vector3d(98, 199, 5)))
        << instances[2].extent.min().transpose();
    EXPECT_TRUE(near(instances[2].extent.max(), Eigen::Vector3d(102, 201, 6)))
        << instances[2].extent.max().transpose();
    // The extent alone cannot tell the direction of the turn, as a quarter turn either way gives
    // the same 4 by 2 box about the centre. The matrix can: X must turn towards Y.
    Eigen::Matrix3d quarter;
    quarter << 0, -1, 0, 1, 0, 0, 0, 0, 1;
    const Eigen::Matrix3d rotation = instances[2].matrix.topLeftCorner<3, 3>();
    EXPECT_TRUE(rotation.isApprox(quarter, 1e-6)) << rotation;

    CListener& editor = SceneEditor();
    ASSERT_EQ(editor.placedModels.size(), 3u);
    const PlacedModel* turned = nullptr;
    // The record of b is looked up by item id, so the test does not rely on the order of the
    // table.
    for (const PlacedModel& record : editor.placedModels) {
        EXPECT_EQ(record.params.layer, "Varden模型管理器层");
        EXPECT_EQ(record.classPath, "植物");
        if (record.itemId == b)
            turned = &record;
    }
    ASSERT_NE(turned, nullptr);
    // The file's radians become degrees in the record. The angle is cut to 1.5707963, hence a
    // tolerance instead of an exact 90.
    EXPECT_NEAR(turned->params.rotZ, 90, 1e-5);
    EXPECT_EQ(turned->itemModelPath, KVTessaModelManager::GetModelCacheFolder() + "/{B}");
    EXPECT_TRUE(turned->matrix.isApprox(instances[2].matrix));
    EXPECT_EQ(editor.selection, std::set<Platform::GUID>{turned->id}) << "the last placed is the selection";

    // Every name found: the short report, whose count includes a model that could not be drawn.
    const int hollow = Item(plants, "c", "20190412;1;{C};{C};0;0;0;0;1", "");
    ui.AnswerMessageBox(Platform::IDOK);
    EXPECT_TRUE(
        Import(plants, Write("found.json", Layout({Placement("b", {1, 2, 3}), Placement("c", {0, 0, 0})})))
            .result);
    ASSERT_EQ(ui.MessageBoxes().size(), 2u);
    EXPECT_EQ(ui.MessageBoxes()[1].text, "已成功绘制2个图形\n");
    EXPECT_EQ(editor.placedModels.size(), 4u);
    EXPECT_NE(debug.find(Platform::FormatText("ModelManager 根据绘图信息绘制glb图形出错! ItemID=%d", hollow)),
              std::string::npos);
}

// Names that are not found are reported with their control characters as escapes: a host that
// reads the message as a C string sees every name whole, and the report stays one name per entry.
TEST_F(LayoutFilesTest, NamesNotFoundShowTheirControlCharactersAsEscapes) {
    Json nul = Placement("", {0, 0, 0});
    // Placement takes a C string, which would end at the NUL. The name is therefore set afterwards
    // with its length of three bytes.
    nul["name"] = std::string("a\0x", 3);
    Json lines = Placement("", {0, 0, 0});
    lines["name"] = "树\n木\t";
    ui.AnswerMessageBox(Platform::IDOK);
    EXPECT_TRUE(
        Import(plants, Write("control.json", Layout({nul, lines, Placement("b", {0, 0, 0})}))).result);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    const std::string& text = ui.MessageBoxes()[0].text;
    // The comma between the two names is the report's own separator. A raw line break inside a
    // name would read as a new line of the report, so it appears as a backslash and an n.
    EXPECT_EQ(text, "已绘制1个, 未找到2个。请确认当前所选分类目录和Json内容匹配!\n\n"
                    "未找到的模型名: \na\\x00x,树\\n木\\t");
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_EQ(host.Instances().size(), 1u);
}

TEST_F(LayoutFilesTest, AnImportFileOfAnotherKindPlacesNothingAndSaysWhyInTheDebugOutput) {
    struct Case {
        const char* what;
        // Owns its text, because most rows build it from a temporary JSON value.
        std::string text;
        const char* debugText;
    };
    // The rows fail at different steps: parsing, the type, the version, the list. An empty type
    // counts as missing, and so does version -1, whereas version 2 passes and the row fails on its
    // data. The length 13 in the NUL row is four characters of three bytes each and the NUL.
    const Case cases[] = {
        {"another type",
         Json{{"Type", "其他数据"}, {"version", 1}, {"Data", Json::array({Placement("a", {})})}}.dump(),
         "ModelManager 格式错误，格式类型不兼容! 不支持“其他数据”\n"},
        // Control characters of the file's text are shown as escapes, the text after them too.
        {"a type with a NUL",
         Json{{"Type", std::string("其他\0数据", 13)}, {"version", 1}, {"Data", Json::array()}}.dump(),
         "ModelManager 格式错误，格式类型不兼容! 不支持“其他\\x00数据”\n"},
        {"no JSON", "{\"Type\": ", "ModelManager 加载Json文件时出错!\n"},
        {"no type", Json{{"version", 1}, {"Data", Json::array()}}.dump(),
         "ModelManager 格式错误，未找到格式类型信息!\n"},
        {"empty type", Json{{"Type", ""}, {"version", 1}}.dump(),
         "ModelManager 格式错误，未找到格式类型信息!\n"},
        {"version -1", Json{{"Type", "Pelmora布置数据"}, {"version", -1}, {"Data", Json::array()}}.dump(),
         "ModelManager 格式错误，未找到版本信息!\n"},
        {"data no list", Json{{"Type", "Pelmora布置数据"}, {"version", 2}, {"Data", Json::object()}}.dump(),
         "ModelManager 格式错误，未找到布置数据信息!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole text is compared below, so output of an earlier row has to go first. Equality
        // also means that one failure writes one line and no more.
        debug.clear();
        const std::string path = folder + "/bad.json";
        ASSERT_TRUE(Platform::WriteFileAtomically(path, c.text));
        EXPECT_FALSE(Import(plants, path).result);
        EXPECT_EQ(debug, c.debugText);
    }
    EXPECT_TRUE(ui.MessageBoxes().empty());
    EXPECT_TRUE(host.Instances().empty());
    EXPECT_EQ(SceneEditor().placedModels.size(), 0u);
}

// The file names only the good item a. The import still fails, because the records of the whole
// class have to be readable, not just those of the items it places.
TEST_F(LayoutFilesTest, AnUnreadableRecordInTheClassStopsTheImportBeforeAnythingIsPlaced) {
    Item(plants, "坏", "20140425;1;{C}", Box("c", {0, 0, 0}, {1, 1, 1}));
    EXPECT_FALSE(
        Import(plants, Write("layout.json", Layout(Json::array({Placement("a", {0, 0, 0})})))).result);
    EXPECT_NE(debug.find("ModelManager 解码Item扩展数据用于绘制时出错!\n"), std::string::npos);
    EXPECT_TRUE(host.Instances().empty());
    EXPECT_TRUE(ui.MessageBoxes().empty());
}

} // namespace
