// Set-up statements for what a script needs of the host beyond the view and the library: the outside
// converters, the next GUIDs, profile and model files, the login, the commit service's failures,
// layers and objects that other clients stored, and input beyond clicks and the three keys.
#include "scenario/ScenarioRunner.h"
#include "scenario/ScenarioStatements.h"

#include "tests/support/ModFileWriter.h"

#include "platform/Guid.h"
#include "platform/Input.h"
#include "platform/ProfileFile.h"

#include <Eigen/Geometry>

#include <cmath>

namespace Sandbox {
namespace {

bool Refuse(std::string& failure, std::string text) {
    failure = std::move(text);
    return false;
}

// converter skp|qdx PROGRAM [ARG ...] / converter skp|qdx none
ScenarioAction CompileConverter(ScenarioArgs& args) {
    const bool skp = args.Choose({"skp", "qdx"}, "skp or qdx") == 0;
    std::vector<std::string> command;
    if (!args.Accept("none")) {
        command.push_back(args.Text("the converter program"));
        while (!args.AtEnd())
            command.push_back(args.Text("a converter argument"));
    }
    args.End();
    return [=](CScenarioRunner& runner, std::string& failure) {
        Workspace& workspace = runner.Host().GetWorkspace();
        ConverterSettings& converter =
            skp ? workspace.GetSettings().skpConverter : workspace.GetSettings().qdxConverter;
        converter.command.clear();
        for (std::size_t i = 0; i < command.size(); ++i) {
            // A bare program name is looked up on the search path; anything with a folder in it is a
            // file of the script.
            const std::string expanded = runner.Expand(command[i]);
            converter.command.push_back(
                i == 0 && expanded.find('/') != std::string::npos ? runner.Path(command[i]) : expanded);
        }
        if (!workspace.SaveSettings(&failure))
            return false;
        std::string line;
        for (const std::string& part : converter.command)
            line += " " + QuoteScenarioText(part);
        runner.Log(std::string("  the ") + (skp ? "SketchUp" : "QDX") + " converter is" +
                   (line.empty() ? std::string(" none") : line));
        return true;
    };
}

// guid next GUID ...
ScenarioAction CompileGuid(ScenarioArgs& args) {
    args.Choose({"next"}, "next");
    std::vector<Platform::GUID> guids;
    while (!args.AtEnd()) {
        std::string text = args.Text("a GUID");
        Platform::GUID guid;
        if (!Platform::GuidFromString(text, guid))
            args.Fail("\"" + text + "\" is no GUID ({XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX})");
        guids.push_back(guid);
    }
    if (guids.empty())
        args.Fail("guid next needs at least one GUID");
    return [guids](CScenarioRunner&, std::string&) {
        Platform::QueueNextGuids(guids);
        return true;
    };
}

// profile FILE SECTION KEY VALUE: one key, written as the module's profile writer writes it.
ScenarioAction CompileProfile(ScenarioArgs& args) {
    std::string file = args.Text("the profile file");
    std::string section = args.Text("the section");
    std::string key = args.Text("the key");
    std::string value = args.Text("the value");
    args.End();
    return [=](CScenarioRunner& runner, std::string& failure) {
        std::string path, why;
        if (!runner.OutputPath(file, path, failure))
            return false;
        if (!Platform::WriteProfileText(path, section, key, value, &why))
            return Refuse(failure, "cannot write " + path + ": " + why);
        return true;
    };
}

// mod grid FILE TRIANGLES [cell SIZE]: a format B model file of a flat grid.
ScenarioAction CompileMod(ScenarioArgs& args) {
    args.Choose({"grid"}, "grid");
    std::string file = args.Text("the model file to write");
    int triangles = args.Int("the number of triangles");
    if (triangles < 2 || triangles > 2000000)
        args.Fail("a grid has 2 to 2000000 triangles");
    double cell = 1.0;
    if (args.Accept("cell")) {
        cell = args.Real("the cell size");
        if (!(cell > 0))
            args.Fail("the cell size must be above 0");
    }
    args.End();
    return [=](CScenarioRunner& runner, std::string& failure) {
        ModFixture::GridOptions options;
        options.triangles = static_cast<std::uint32_t>(triangles);
        options.cellSize = cell;
        std::string path;
        if (!runner.OutputPath(file, path, failure))
            return false;
        if (!ModFixture::SaveFile(path, ModFixture::WriteFormatB(ModFixture::MakeGridFormatB(options))))
            return Refuse(failure, "cannot write " + path);
        runner.Log("  wrote " + path);
        return true;
    };
}

// login on|off: whether the web service has a logged-in user.
ScenarioAction CompileLogin(ScenarioArgs& args) {
    bool on = args.Choose({"on", "off"}, "on or off") == 0;
    args.End();
    return [on](CScenarioRunner& runner, std::string& failure) {
        Workspace& workspace = runner.Host().GetWorkspace();
        workspace.GetSettings().login.loggedIn = on;
        return workspace.SaveSettings(&failure);
    };
}

// commit delay MS | commit fail after N | commit fail polls N | commit fail none
ScenarioAction CompileCommit(ScenarioArgs& args) {
    int delay = -1, failAfter = -2, failPolls = -1;
    if (args.Choose({"delay", "fail"}, "delay or fail") == 0) {
        delay = args.Setting(WholeSetting::CommitEntryDelayMs, "the milliseconds per entry");
    } else {
        switch (args.Choose({"after", "polls", "none", "never"}, "after, polls, none or never")) {
        case 0:
            failAfter = args.Setting(WholeSetting::CommitFailAfterObjects,
                                     "the number of objects written before the failure");
            break;
        case 1:
            failPolls = args.Setting(WholeSetting::CommitFailPolls, "the number of failing polls");
            break;
        default:
            failAfter = -1;
            failPolls = 0;
            break;
        }
    }
    args.End();
    return [=](CScenarioRunner& runner, std::string& failure) {
        Workspace& workspace = runner.Host().GetWorkspace();
        Settings& settings = workspace.GetSettings();
        if (delay >= 0)
            settings.commitEntryDelayMs = delay;
        if (failAfter >= -1)
            settings.commitFailAfterObjects = failAfter;
        if (failPolls >= 0)
            settings.commitFailPolls = failPolls;
        if (!workspace.SaveSettings(&failure))
            return false;
        // Counted from now: the settings only arm them when a workspace opens.
        if (failPolls >= 0)
            workspace.Commits().SetFailingPolls(failPolls);
        return true;
    };
}

// Where the objects and layers of a script belong unless it says otherwise.
struct DataSet {
    std::string dataType = "qrl";
    bool hasProject = false;
    std::string project;

    bool Read(ScenarioArgs& args) {
        if (args.Accept("type")) {
            dataType = args.Text("the data type");
            return true;
        }
        if (args.Accept("project")) {
            hasProject = true;
            project = args.Text("the project code");
            return true;
        }
        return false;
    }
    std::string Project(CScenarioRunner& runner) const {
        return hasProject ? project : runner.Host().GetWorkspace().GetSettings().projectCode;
    }
};

// layer PATH [type T] [project P]: a layer of the scene library before anything is committed to it.
ScenarioAction CompileLayer(ScenarioArgs& args) {
    std::string path = args.Text("the layer path");
    DataSet set;
    while (!args.AtEnd())
        if (!set.Read(args))
            args.Choose({"type", "project"}, "type or project");
    return [=](CScenarioRunner& runner, std::string& failure) {
        return runner.Host().GetWorkspace().Library().AddLayer(set.dataType, set.Project(runner), path,
                                                               &failure);
    };
}

// committed ITEM LAYER [at X Y Z] [matrix M00 ... M33] [type T] [project P] [attributes none]
// [address URL]: an object another client stored in the scene library, shown in the view.
ScenarioAction CompileCommitted(ScenarioArgs& args) {
    int itemId = args.Int("the item id");
    std::string layer = args.Text("the layer path");
    Eigen::Matrix4d matrix = Eigen::Matrix4d::Identity();
    DataSet set;
    bool hasAddress = false;
    std::string address;
    while (!args.AtEnd()) {
        if (set.Read(args))
            continue;
        switch (args.Choose({"at", "matrix", "attributes", "address", "type", "project"},
                            "a property of the object")) {
        case 0: {
            double at[3];
            args.Point(at, "the position");
            matrix.block<3, 1>(0, 3) = Eigen::Vector3d(at[0], at[1], at[2]);
            break;
        }
        case 1:
            for (int row = 0; row < 4; ++row)
                for (int column = 0; column < 4; ++column)
                    matrix(row, column) = args.Real("a matrix element (16, row by row)");
            break;
        case 2:
            args.Choose({"none"}, "none");
            hasAddress = true;
            address.clear();
            break;
        default:
            hasAddress = true;
            address = args.Text("the data address");
            break;
        }
    }
    return [=](CScenarioRunner& runner, std::string& failure) {
        ItemRecord item;
        if (!runner.Host().GetWorkspace().Items().GetItem(itemId, item))
            return Refuse(failure, "the library has no item " + std::to_string(itemId));
        const std::string project = set.Project(runner);
        CommittedObject placed;
        if (!runner.Host().PlaceCommittedObject({itemId, item.name, layer, matrix}, set.dataType, &project,
                                                hasAddress ? &address : nullptr, placed, &failure))
            return false;
        runner.Log("  committed object " + std::to_string(placed.objectId) + " of item " +
                   std::to_string(itemId) + " on \"" + layer + "\"");
        return true;
    };
}

// --- input beyond clicks -----------------------------------------------------------------------------

// button left|right|middle down|up: holds or releases a mouse button; mouse moves meanwhile are a
// drag (the handlers see the button held).
ScenarioAction CompileButton(ScenarioArgs& args) {
    static const int buttons[] = {Platform::VK_LBUTTON, Platform::VK_RBUTTON, Platform::VK_MBUTTON};
    int button = buttons[args.Choose({"left", "right", "middle"}, "left, right or middle")];
    bool down = args.Choose({"down", "up"}, "down or up") == 0;
    args.End();
    return [=](CScenarioRunner& runner, std::string& failure) {
        return runner.Input().Button(runner.Host(), button, down, failure);
    };
}

} // namespace

void AddSetupStatements(std::map<std::string, ScenarioCompiler>& table) {
    table.insert({
        {"converter", CompileConverter},
        {"guid", CompileGuid},
        {"profile", CompileProfile},
        {"mod", CompileMod},
        {"login", CompileLogin},
        {"commit", CompileCommit},
        {"layer", CompileLayer},
        {"committed", CompileCommitted},
        {"button", CompileButton},
    });
}

} // namespace Sandbox
