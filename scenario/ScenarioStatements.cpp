// The scenario statements other than expectations: set-up of the view and the library, the module,
// the library window, the user's input in the view and in windows, answers, time and pictures.
#include "scenario/ScenarioStatements.h"

#include "sandbox/render/ViewPicture.h"
#include "sandbox/scene/GlbWriter.h"
#include "scenario/ScenarioLog.h"
#include "scenario/ScenarioRunner.h"

#include "platform/Controls.h"
#include "platform/EventLoop.h"
#include "platform/FileSystem.h"
#include "platform/Input.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/UserActions.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>

namespace Sandbox {
namespace {

using Compiler = ScenarioAction (*)(ScenarioArgs& args);

// Stores the reason and yields false, so a caller can refuse a step with a single "return
// Refuse(...)".
bool Refuse(std::string& failure, std::string text) {
    failure = std::move(text);
    return false;
}

// Resolves a class path when the step runs, since ids are known only then. The split path does the
// lookup, while the text as the script spelled it serves the message. The open test comes first so
// that a closed window is not reported as a missing class.
bool FindLibraryClass(CScenarioRunner& runner, const std::vector<std::string>& path, const std::string& text,
                      int& classId, std::string& failure) {
    CLibraryWindow& library = runner.Host().Library();
    if (!library.IsOpen())
        return Refuse(failure, "the library window is not open");
    if (!library.FindClass(path, classId))
        return Refuse(failure, "the library window shows no class \"" + text + "\"");
    return true;
}

// Finds the class first and then looks for the item by name inside that class. A failure in the
// first half keeps the message FindLibraryClass wrote, so the script learns which of the two names
// was wrong.
bool FindLibraryItem(CScenarioRunner& runner, const std::vector<std::string>& path, const std::string& text,
                     const std::string& name, int& itemId, std::string& failure) {
    int classId = 0;
    if (!FindLibraryClass(runner, path, text, classId, failure))
        return false;
    if (!runner.Host().Library().FindItem(classId, name, itemId))
        return Refuse(failure, "the library window shows no item \"" + name + "\" in \"" + text + "\"");
    return true;
}

// A command the library window could not run, or one the module answered false to.
bool ReportOutcome(CScenarioRunner& runner, const LibraryCommandOutcome& outcome, const std::string& what,
                   bool expectTrue, std::string& failure) {
    // Problems are logged before the outcome is judged, so they appear in the log even when the
    // command ran and the step succeeds.
    for (const std::string& problem : outcome.problems)
        runner.Log("  library window: " + problem);
    // A command that did not run has no answer, so this leaves before anything is noted. The first
    // problem becomes the failure text and the full list is already in the log.
    if (!outcome.ran)
        return Refuse(failure, what + " did not run: " +
                                   (outcome.problems.empty() ? std::string("unknown reason")
                                                             : outcome.problems.front()));
    runner.Log(std::string("  the module answered ") + (outcome.result ? "true" : "false"));
    // The answer is noted before it is judged, so the runner has it even if the next test fails
    // the step.
    runner.NoteLibraryAnswer(outcome.result);
    // With expectTrue false, an answer of false is logged and noted but does not fail the step.
    // The library commands below pass false here.
    if (expectTrue && !outcome.result)
        return Refuse(failure, "expected the module to answer true to " + what + ", it answered false");
    return true;
}

// --- set-up --------------------------------------------------------------------------------------

ScenarioAction CompileView(ScenarioArgs& args) {
    // Arguments are read while the scenario compiles, in the order the script writes them, so a
    // bad one stops compilation before a step runs. The returned lambda runs later, when args no
    // longer exists. It therefore captures plain values; a reference to args would dangle.
    int width = args.Int("the view width");
    int height = args.Int("the view height");
    args.End();
    return [=](CScenarioRunner& runner, std::string& failure) {
        return runner.Host().SetViewSize(width, height, &failure);
    };
}

// Each setting carries a flag next to its value, because no number could mark "not given". The
// settings may come in any order, and one given twice keeps its last value. For example, "camera
// fov 40 near 0.5" raises two flags and leaves eye, target and far untouched.
ScenarioAction CompileCamera(ScenarioArgs& args) {
    struct Change {
        bool eye = false, target = false, fov = false, nearClip = false, farClip = false;
        double eyeAt[3] = {}, targetAt[3] = {};
        double fovValue = 0, nearValue = 0, farValue = 0;
    } change;
    // The loop below accepts zero settings, so an empty statement has to be refused here.
    if (args.AtEnd())
        args.Fail("camera needs at least one of eye, target, fov, near, far");
    while (!args.AtEnd()) {
        switch (args.Choose({"eye", "target", "fov", "near", "far"}, "a camera setting")) {
        case 0:
            change.eye = true;
            args.Point(change.eyeAt, "the eye");
            break;
        case 1:
            change.target = true;
            args.Point(change.targetAt, "the target");
            break;
        case 2:
            change.fov = true;
            change.fovValue = args.Real("the field of view in degrees");
            break;
        case 3:
            change.nearClip = true;
            change.nearValue = args.Real("the near clip distance");
            break;
        default:
            change.farClip = true;
            change.farValue = args.Real("the far clip distance");
            break;
        }
    }
    return [change](CScenarioRunner& runner, std::string& failure) {
        // The camera is read when the step runs, not when it compiles, so settings the statement
        // leaves out keep whatever earlier steps gave them.
        Camera camera = runner.Host().GetScene().GetCamera();
        if (change.eye)
            camera.eye = Eigen::Vector3d(change.eyeAt[0], change.eyeAt[1], change.eyeAt[2]);
        if (change.target)
            camera.target = Eigen::Vector3d(change.targetAt[0], change.targetAt[1], change.targetAt[2]);
        if (change.fov)
            camera.fovYDegrees = change.fovValue;
        if (change.nearClip)
            camera.nearClip = change.nearValue;
        if (change.farClip)
            camera.farClip = change.farValue;
        // The changes are gathered in a copy and handed over in one call. SetCamera thus sees the
        // final combination, for instance a new near and far distance together, and not a
        // half-changed camera.
        return runner.Host().SetCamera(camera, &failure);
    };
}

ScenarioAction CompileGround(ScenarioArgs& args) {
    // Accept takes the word only if it is there and unquoted. Otherwise the token stays in place
    // and is read as the height, so "ground 12.5" falls through to the flat ground.
    if (args.Accept("file")) {
        std::string file = args.Text("the height field file");
        args.End();
        return [file](CScenarioRunner& runner, std::string& failure) {
            return runner.Host().LoadGroundHeightField(runner.Path(file), &failure);
        };
    }
    double height = args.Real("the ground height");
    args.End();
    return [height](CScenarioRunner& runner, std::string&) {
        runner.Host().SetFlatGround(height);
        return true;
    };
}

ScenarioAction CompileOrigin(ScenarioArgs& args) {
    if (args.Accept("none")) {
        args.End();
        return [](CScenarioRunner& runner, std::string&) {
            runner.Host().ClearLocalOrigin();
            return true;
        };
    }
    double at[3];
    args.Point(at, "the local origin");
    args.End();
    // Capturing by value copies the whole array into the lambda, so the three coordinates outlive
    // this function.
    return [=](CScenarioRunner& runner, std::string&) {
        runner.Host().SetLocalOrigin(Eigen::Vector3d(at[0], at[1], at[2]));
        return true;
    };
}

// glb box FILE X0 Y0 Z0 X1 Y1 Z1: a model file for the script's items.
ScenarioAction CompileGlb(ScenarioArgs& args) {
    // The returned index is not needed with one shape; the call still makes the word "box"
    // compulsory.
    args.Choose({"box"}, "a model shape");
    std::string file = args.Text("the glb file to write");
    double a[3], b[3];
    args.Point(a, "the box's first corner");
    args.Point(b, "the box's second corner");
    args.End();
    return [=](CScenarioRunner& runner, std::string& failure) {
        // The corners may be given in any order, because each axis is sorted on its own. Corners
        // (2, 0, 5) and (0, 3, 1) give lo (0, 0, 1) and hi (2, 3, 5). The sorting is done in
        // double and the results are then narrowed to the mesh's float.
        Eigen::Vector3f lo(float(std::min(a[0], b[0])), float(std::min(a[1], b[1])),
                           float(std::min(a[2], b[2])));
        Eigen::Vector3f hi(float(std::max(a[0], b[0])), float(std::max(a[1], b[1])),
                           float(std::max(a[2], b[2])));
        std::string path;
        // OutputPath must succeed before the file is written, as it supplies the path. The
        // short-circuit keeps WriteGlbFile from running with an empty one.
        if (!runner.OutputPath(file, path, failure) || !WriteGlbFile(path, MakeBoxMesh(lo, hi), &failure))
            return false;
        runner.Log("  wrote " + path);
        return true;
    };
}

ScenarioAction CompileClass(ScenarioArgs& args) {
    std::string text;
    // ClassPath returns the parts and also leaves the whole path in text. The parts go to the
    // library, and the text is kept for the log.
    std::vector<std::string> path = args.ClassPath(text);
    args.End();
    return [=](CScenarioRunner& runner, std::string& failure) {
        int id = 0;
        if (!runner.Host().Library().CreateClassPath(path, id, &failure))
            return false;
        runner.Log("  class \"" + text + "\" is class " + std::to_string(id));
        return true;
    };
}

// item CLASS NAME glb FILE [picture FILE] [append TEXT]: an item the library holds already.
ScenarioAction CompileItem(ScenarioArgs& args) {
    std::string classText;
    std::vector<std::string> path = args.ClassPath(classText);
    std::string name = args.Text("the item name");
    args.Choose({"glb"}, "glb and the item's model file");
    std::string model = args.Text("the item's model file");
    std::string picture, append;
    // Both options may follow in either order or be left out. If one is repeated, the later value
    // replaces the earlier.
    while (!args.AtEnd()) {
        if (args.Choose({"picture", "append"}, "picture or append") == 0)
            picture = args.Text("the item's picture");
        else
            append = args.Text("the item's append data");
    }
    return [=](CScenarioRunner& runner, std::string& failure) {
        Workspace& workspace = runner.Host().GetWorkspace();
        NewItem item;
        // This call fills in item.classId, so it has to come before AddItem.
        if (!workspace.Items().EnsureClassPath(path, item.classId, &failure))
            return false;
        item.name = name;
        item.appendData = append;
        item.modelPath = runner.Path(model);
        // A picture that was not given leaves picturePath as NewItem sets it; sending the empty
        // name through Path could turn it into some other path.
        if (!picture.empty())
            item.picturePath = runner.Path(picture);
        int id = 0;
        if (!workspace.Items().AddItem(item, id, &failure))
            return false;
        // The item goes into the workspace directly and not through the window, so an open library
        // window is told to refresh. If the refresh fails the step fails, though the item has been
        // added by then.
        if (runner.Host().Library().IsOpen() && !runner.Host().Library().Refresh(&failure))
            return false;
        runner.Log("  item \"" + name + "\" is item " + std::to_string(id));
        return true;
    };
}

// right NAME on|off: the user's rights in the sandbox settings.
ScenarioAction CompileRight(ScenarioArgs& args) {
    std::string right = args.Text("the right's name");
    bool on = args.Choose({"on", "off"}, "on or off") == 0;
    args.End();
    return [=](CScenarioRunner& runner, std::string& failure) {
        Workspace& workspace = runner.Host().GetWorkspace();
        std::vector<std::string>& rights = workspace.GetSettings().rights;
        // Erasing first keeps the name in the list at most once: "on" given twice leaves one
        // entry, and "off" for a right that is not held changes nothing in the list.
        std::erase(rights, right);
        if (on)
            rights.push_back(right);
        // The list was changed in place through the reference. If saving fails the step fails, but
        // the settings in memory keep the change.
        return workspace.SaveSettings(&failure);
    };
}

ScenarioAction CompileTolerance(ScenarioArgs& args) {
    double value = args.Real("the tolerance");
    // Zero is allowed and -0.5 is refused. Written as a negated comparison, the test would also
    // turn down a NaN, for which "value < 0" is false.
    if (!(value >= 0) || !std::isfinite(value))
        args.Fail("the tolerance must be a finite number of at least 0");
    args.End();
    return [value](CScenarioRunner& runner, std::string&) {
        runner.SetTolerance(value);
        return true;
    };
}

// --- the module ----------------------------------------------------------------------------------

ScenarioAction CompileModule(ScenarioArgs& args) {
    // The case numbers follow the first list: load 0, stop 1, start 2, unload the default. The
    // prompt text names the words in another order, so it is no guide to the cases.
    switch (args.Choose({"load", "stop", "start", "unload"}, "load, start, stop or unload")) {
    case 0: {
        std::string file = args.AtEnd() ? std::string() : args.Text("the module file");
        args.End();
        return [file](CScenarioRunner& runner, std::string& failure) {
            // Without a file name the choice of the default module is put off until the step runs.
            // A runner without one gives an empty path, which the next test turns into a message.
            std::string path = file.empty() ? runner.DefaultModulePath() : runner.Path(file);
            if (path.empty())
                return Refuse(failure, "no module to load: name one, or give the runner a module");
            return runner.LoadModule(path, failure);
        };
    }
    case 1:
        args.End();
        return [](CScenarioRunner& runner, std::string& failure) {
            // Tested separately so that a missing module and one that did not handle the call give
            // different messages.
            if (!runner.Module().IsLoaded())
                return Refuse(failure, "no module is loaded");
            if (!runner.Module().Stop())
                return Refuse(failure, "the module did not handle Stop");
            runner.Log("  module stopped");
            return true;
        };
    case 2:
        args.End();
        return [](CScenarioRunner& runner, std::string& failure) {
            if (!runner.Module().IsLoaded())
                return Refuse(failure, "no module is loaded");
            KVTessa::APP::HostServiceTable table = runner.Host().ServiceTable();
            if (!runner.Module().Start(table))
                return Refuse(failure, "the module did not handle Start");
            runner.Log("  module started");
            return true;
        };
    default:
        args.End();
        return [](CScenarioRunner& runner, std::string&) {
            // Unlike stop and start, this does not ask whether a module is loaded, and the step
            // counts as done either way.
            runner.UnloadModule();
            return true;
        };
    }
}

// --- the library window --------------------------------------------------------------------------

ScenarioAction CompileLibrary(ScenarioArgs& args) {
    // The tests below use positions in this list, and their order follows the arguments: 0 and 1
    // take none, 2 and 7 take a class path but no item, and 3 to 6 take a class path and an item
    // name. A new verb must go at the end of the list or shift the numbers below.
    std::size_t verb =
        args.Choose({"open", "close", "class", "item", "default", "delete", "export", "import"},
                    "a library window action");
    if (verb == 0) {
        args.End();
        return [](CScenarioRunner& runner, std::string& failure) { return runner.OpenLibrary(failure); };
    }
    if (verb == 1) {
        args.End();
        return [](CScenarioRunner& runner, std::string& failure) {
            CLibraryWindow& library = runner.Host().Library();
            if (!library.IsOpen())
                return Refuse(failure, "the library window is not open");
            library.CloseByUser();
            return true;
        };
    }
    // The verbs left at this point all start with a class path, so it is read once for them.
    std::string classText;
    std::vector<std::string> path = args.ClassPath(classText);
    if (verb == 2) {
        std::string command = args.Text("the class command");
        args.End();
        return [=](CScenarioRunner& runner, std::string& failure) {
            int classId = 0;
            if (!FindLibraryClass(runner, path, classText, classId, failure))
                return false;
            LibraryCommandOutcome outcome = runner.Host().Library().RunClassCommand(classId, command);
            return ReportOutcome(runner, outcome, "the class command \"" + command + "\"", false, failure);
        };
    }
    // Import is handled ahead of its turn because it names no item; past this block the next token
    // is read as an item name.
    if (verb == 7) {
        std::string package = args.AtEnd() ? std::string() : args.Text("the package file");
        args.End();
        return [=](CScenarioRunner& runner, std::string& failure) {
            int classId = 0;
            if (!FindLibraryClass(runner, path, classText, classId, failure))
                return false;
            std::vector<int> created;
            // A package left out is passed on as an empty string and not through Path, so the
            // window can tell that none was named.
            if (!runner.Host().Library().ImportItems(
                    classId, package.empty() ? package : runner.Path(package), created, &failure))
                return false;
            runner.Log("  imported " + std::to_string(created.size()) + " item(s)");
            return true;
        };
    }
    // Verbs 3, 4, 5 and 6 remain here, and they share the class path and this item name.
    std::string name = args.Text("the item name");
    if (verb == 3) {
        std::string command = args.Text("the item command");
        args.End();
        return [=](CScenarioRunner& runner, std::string& failure) {
            int itemId = 0;
            if (!FindLibraryItem(runner, path, classText, name, itemId, failure))
                return false;
            LibraryCommandOutcome outcome = runner.Host().Library().RunItemCommand(itemId, command);
            return ReportOutcome(runner, outcome, "the item command \"" + command + "\"", false, failure);
        };
    }
    if (verb == 4) {
        args.End();
        return [=](CScenarioRunner& runner, std::string& failure) {
            int itemId = 0;
            if (!FindLibraryItem(runner, path, classText, name, itemId, failure))
                return false;
            LibraryCommandOutcome outcome = runner.Host().Library().RunDefaultAction(itemId);
            return ReportOutcome(runner, outcome, "the default action", false, failure);
        };
    }
    if (verb == 5) {
        args.End();
        return [=](CScenarioRunner& runner, std::string& failure) {
            int itemId = 0;
            if (!FindLibraryItem(runner, path, classText, name, itemId, failure))
                return false;
            return runner.Host().Library().DeleteItem(itemId, &failure);
        };
    }
    // Only export is left by elimination, so there is no test of the verb. As with import, the
    // package may be left out and is then passed on empty.
    std::string package = args.AtEnd() ? std::string() : args.Text("the package file");
    args.End();
    return [=](CScenarioRunner& runner, std::string& failure) {
        int itemId = 0;
        if (!FindLibraryItem(runner, path, classText, name, itemId, failure))
            return false;
        return runner.Host().Library().ExportItems({itemId}, package.empty() ? package : runner.Path(package),
                                                   &failure);
    };
}

// --- input in the view ---------------------------------------------------------------------------

// mouse X Y, or mouse by DX DY from where the pointer is.
ScenarioAction CompileMouse(ScenarioArgs& args) {
    // With "by", the two numbers are a distance from the pointer and not a position. The word is
    // optional, so "mouse 10 20" goes straight on to the numbers.
    const bool relative = args.Accept("by");
    double x = args.Real(relative ? "the movement's x" : "the view pixel's x");
    double y = args.Real(relative ? "the movement's y" : "the view pixel's y");
    args.End();
    return [=](CScenarioRunner& runner, std::string& failure) {
        // The pointer is read when the step runs, after earlier moves. With the pointer at (100,
        // 80), "mouse by 10 -5" moves to (110, 75). An absolute move starts from zero, so the same
        // sum serves both forms.
        const Eigen::Vector2d from = relative ? runner.Host().Cursor() : Eigen::Vector2d::Zero();
        return runner.Input().MoveMouse(runner.Host(), from.x() + x, from.y() + y, failure);
    };
}

ScenarioAction CompileClick(ScenarioArgs& args) {
    // Without coordinates the click lands where the pointer already is. Nothing is left to read in
    // this case, so End is not needed.
    if (args.AtEnd())
        return [](CScenarioRunner& runner, std::string& failure) {
            return runner.Input().Click(runner.Host(), failure);
        };
    double x = args.Real("the view pixel's x");
    double y = args.Real("the view pixel's y");
    args.End();
    return [=](CScenarioRunner& runner, std::string& failure) {
        // The click depends on the move: if the pointer cannot get there, the step fails with the
        // move's message and nothing is clicked.
        return runner.Input().MoveMouse(runner.Host(), x, y, failure) &&
               runner.Input().Click(runner.Host(), failure);
    };
}

// Shared by ctrl and shift, which differ only in the key they hold. A statement sends one half,
// down or up, so a script that presses a key needs a second statement to let it go.
ScenarioAction CompileModifier(ScenarioArgs& args, bool ctrl) {
    bool down = args.Choose({"down", "up"}, "down or up") == 0;
    args.End();
    return [=](CScenarioRunner& runner, std::string& failure) {
        return runner.Input().HoldKey(runner.Host(), ctrl ? Platform::VK_CONTROL : Platform::VK_SHIFT, down,
                                      failure);
    };
}

ScenarioAction CompileCtrl(ScenarioArgs& args) {
    return CompileModifier(args, true);
}

ScenarioAction CompileShift(ScenarioArgs& args) {
    return CompileModifier(args, false);
}

ScenarioAction CompileKey(ScenarioArgs& args) {
    // "key code N" passes the number on as it stands, while the named keys below go through the
    // table.
    if (args.Accept("code")) {
        int code = args.Int("the scan code");
        args.End();
        return [code](CScenarioRunner& runner, std::string& failure) {
            return runner.Input().Key(runner.Host(), code, failure);
        };
    }
    // Choose returns a position that indexes this array, so the keys must stay in the order of the
    // words: esc 0, enter 1, padenter 2.
    static const HostKey keys[] = {HostKey::Escape, HostKey::Enter, HostKey::PadEnter};
    HostKey key = keys[args.Choose({"esc", "enter", "padenter"}, "esc, enter or padenter")];
    args.End();
    return [key](CScenarioRunner& runner, std::string& failure) {
        return runner.Input().Key(runner.Host(), static_cast<int>(key), failure);
    };
}

ScenarioAction CompileCommand(ScenarioArgs& args) {
    std::string text = args.Text("the command text");
    args.End();
    return [text](CScenarioRunner& runner, std::string&) {
        // The count of listeners is only logged. A command that nobody receives still counts as a
        // successful step.
        int listeners = runner.Host().SendCommand(text);
        runner.Log("  " + std::to_string(listeners) + " listener(s) got the command");
        return true;
    };
}

// message closing: the host closes its editing user interface.
ScenarioAction CompileMessage(ScenarioArgs& args) {
    args.Choose({"closing"}, "closing");
    args.End();
    return [](CScenarioRunner& runner, std::string&) {
        runner.Host().CloseEditingUi();
        return true;
    };
}

// --- windows and controls ------------------------------------------------------------------------

template <class T>
bool ControlAs(Platform::CWnd* control, T*& typed, const char* kind, std::string& failure) {
    // T is deduced from the pointer the caller passes in. The cast gives null both for another
    // kind of control and for a null control, so typed may be used only after this function
    // returns true.
    typed = dynamic_cast<T*>(control);
    if (!typed)
        return Refuse(failure, std::string("the control is no ") + kind);
    return true;
}

ScenarioAction CompileControl(ScenarioArgs& args) {
    ScenarioWindowRef window;
    ScenarioControlRef control;
    args.WindowAndControl(window, control);
    // The verb number drives two switches: the one below reads the arguments at compile time, and
    // the one in the lambda acts on them at run time. Both depend on this order, from type 0 to
    // date 7, and must be changed together.
    std::size_t verb = args.Choose({"type", "leave", "click", "check", "choose", "slide", "release", "date"},
                                   "a control action");
    std::string text;
    // For "choose", -1 means that the entry is named by its text. A script cannot produce it
    // there, because the index is read with NonNegativeInt. A slider position may be negative and
    // is used as it is.
    int number = -1;
    int date[3] = {};
    bool on = false;
    switch (verb) {
    case 0:
        text = args.Text("the text to type");
        break;
    case 3:
        on = args.Choose({"on", "off"}, "on or off") == 0;
        break;
    case 4:
        // An unquoted index announces a number. An entry that is itself called "index" can still
        // be chosen by putting it in quotes, since Accept skips quoted tokens.
        if (args.Accept("index"))
            number = args.NonNegativeInt("the entry's index");
        else
            text = args.Text("the entry to choose");
        break;
    case 5:
        number = args.Int("the slider position");
        break;
    case 7:
        date[0] = args.Int("the year");
        date[1] = args.Int("the month");
        date[2] = args.Int("the day");
        break;
    default:
        break;
    }
    args.End();
    // Built now for the run-time messages, so the lambda holds ready text for its refusals.
    std::string what = "control " + control.Describe() + " of " + window.Describe();
    return [=](CScenarioRunner& runner, std::string& failure) {
        Platform::CWnd* found = nullptr;
        // The control is looked up afresh each time the step runs, because its window may not
        // exist yet while the scenario compiles.
        if (!runner.FindControl(window, control, found, failure))
            return false;
        bool done = false;
        switch (verb) {
        case 0: {
            Platform::CEdit* edit = nullptr;
            if (!ControlAs(found, edit, "edit field", failure))
                return false;
            done = runner.Input().TypeText(*edit, text);
            break;
        }
        case 1:
            done = runner.Input().Leave(*found);
            break;
        case 2:
            done = runner.Input().ClickControl(*found);
            break;
        case 3: {
            Platform::CButton* box = nullptr;
            if (!ControlAs(found, box, "check box", failure))
                return false;
            // Push buttons share the class with check boxes, so passing the cast is not enough.
            // Without this test "check" could press an ordinary button.
            if (!box->IsCheckBox())
                return Refuse(failure, what + " is a button, not a check box");
            // The box is clicked only if its state differs from the wanted one, as a click on a
            // box that is already right would be a needless change. Any state other than
            // BST_CHECKED counts as off. A checked box with "on" compares true with true and is
            // done without input; with "off" it is clicked.
            done = (box->GetCheck() == Platform::BST_CHECKED) == on || runner.Input().ClickControl(*box);
            break;
        }
        case 4: {
            Platform::CComboBox* combo = nullptr;
            if (!ControlAs(found, combo, "list", failure))
                return false;
            // A number of 0 or more selects by position; -1 selects by text.
            done = number >= 0 ? runner.Input().ChooseItem(*combo, number)
                               : runner.Input().ChooseItem(*combo, text);
            break;
        }
        case 5:
        case 6: {
            Platform::CSliderCtrl* slider = nullptr;
            if (!ControlAs(found, slider, "slider", failure))
                return false;
            // Slide and release share the lookup and the cast, and part only here. Release ignores
            // number, which is still -1.
            done = verb == 5 ? runner.Input().DragSlider(*slider, number)
                             : runner.Input().ReleaseSlider(*slider);
            break;
        }
        default: {
            Platform::CDateTimeCtrl* picker = nullptr;
            if (!ControlAs(found, picker, "date picker", failure))
                return false;
            // The three numbers were read as plain whole numbers, so a month of 13 gets through
            // compilation and it is up to PickDate to accept or refuse it.
            done = runner.Input().PickDate(*picker, date[0], date[1], date[2]);
            break;
        }
        }
        // Each input call reports by its result alone, so one message covers them all and lists
        // the usual causes. Wrong control types have returned earlier with a message of their own.
        if (!done)
            return Refuse(failure, "the user cannot do that with " + what +
                                       " (hidden, disabled, read-only or no such entry)");
        return true;
    };
}

ScenarioAction CompileClose(ScenarioArgs& args) {
    ScenarioWindowRef ref = args.Window();
    args.End();
    return [ref](CScenarioRunner& runner, std::string& failure) {
        // The library window is closed through its own CloseByUser and needs no lookup by
        // FindWindow. The open test turns a second close into a failure instead of letting it pass
        // unnoticed.
        if (ref.kind == ScenarioWindowRef::Kind::Library) {
            if (!runner.Host().Library().IsOpen())
                return Refuse(failure, "the library window is not open");
            runner.Host().Library().CloseByUser();
            return true;
        }
        Platform::CWnd* window = nullptr;
        if (!runner.FindWindow(ref, window, failure))
            return false;
        // The close box is pressed through CDialog, so a window of another class is refused here
        // rather than at the press.
        auto* dialog = dynamic_cast<Platform::CDialog*>(window);
        if (!dialog)
            return Refuse(failure, ref.Describe() + " has no close box the user could press");
        if (!runner.Input().PressCloseBox(*dialog))
            return Refuse(failure, "the user cannot close " + ref.Describe());
        return true;
    };
}

// log WINDOW: the window's controls as the user sees them, into the log.
ScenarioAction CompileLogWindow(ScenarioArgs& args) {
    ScenarioWindowRef ref = args.Window();
    args.End();
    return [ref](CScenarioRunner& runner, std::string& failure) {
        Platform::CWnd* window = nullptr;
        if (!runner.FindWindow(ref, window, failure))
            return false;
        // FindWindow may return a hidden window, so the log states whether the user could see it
        // before it lists the controls.
        runner.Log("  " + ref.Describe() + (window->IsWindowVisible() ? " (shown)" : " (hidden)"));
        for (const std::string& line : DescribeControls(*window))
            runner.Log("    " + line);
        return true;
    };
}

// --- answers -------------------------------------------------------------------------------------

ScenarioAction CompileAnswer(ScenarioArgs& args) {
    // Choose's position indexes this array, so the ids must stay in the order of the words below:
    // "ok" gives 0 and IDOK, "no" gives 3 and IDNO.
    static const int boxAnswers[] = {Platform::IDOK,    Platform::IDCANCEL, Platform::IDYES,   Platform::IDNO,
                                     Platform::IDABORT, Platform::IDRETRY,  Platform::IDIGNORE};
    // The prompt also mentions dialog, which is not in the list: CompileLines takes "answer
    // dialog" before this function is reached, because that form spans several lines.
    std::size_t kind =
        args.Choose({"box", "file", "folder", "cancel"}, "box, file, folder, cancel or dialog");
    // Copied out of the line so that the lambda can hand the runner the place of this statement
    // together with the answer.
    ScenarioLocation where = args.Line().where;
    if (kind == 0) {
        int answer = boxAnswers[args.Choose({"ok", "cancel", "yes", "no", "abort", "retry", "ignore"},
                                            "the button that answers the box")];
        std::string expected = args.AtEnd() ? std::string() : args.Text("a part of the box's text");
        args.End();
        return [=](CScenarioRunner& runner, std::string&) {
            // The step just hands the answer to the runner and succeeds at once, whether or not a
            // box is open. If the script gave no text, expected is empty.
            runner.AnswerMessageBox(where, answer, expected);
            return true;
        };
    }
    if (kind == 3) {
        bool folder = args.Choose({"file", "folder"}, "file or folder") == 1;
        args.End();
        return [=](CScenarioRunner& runner, std::string&) {
            // Cancelling is expressed as an empty path, and the flag tells the folder dialog from
            // the file dialog. That is why the script still has to say which of the two it
            // cancels.
            runner.AnswerFileDialog(where, std::string(), folder);
            return true;
        };
    }
    std::string path = args.Text(kind == 1 ? "the file to choose" : "the folder to choose");
    args.End();
    bool folder = kind == 2;
    return [=](CScenarioRunner& runner, std::string&) {
        runner.AnswerFileDialog(where, runner.Path(path), folder);
        return true;
    };
}

// --- time and pictures ---------------------------------------------------------------------------

ScenarioAction CompileWait(ScenarioArgs& args) {
    if (args.Accept("commits")) {
        // The limit is in seconds here, but in milliseconds in the plain form below. "wait
        // commits" allows 60 s and "wait commits 5" allows 5 s; the step fails if commits are
        // still running by then.
        int seconds = args.AtEnd() ? 60 : args.NonNegativeInt("the most seconds to wait");
        args.End();
        return [seconds](CScenarioRunner& runner, std::string& failure) {
            if (!runner.Host().WaitForCommits(std::chrono::seconds(seconds)))
                return Refuse(failure, "a commit still runs after " + std::to_string(seconds) + " s");
            return true;
        };
    }
    int milliseconds = args.NonNegativeInt("the milliseconds to wait");
    args.End();
    return [milliseconds](CScenarioRunner& runner, std::string&) {
        // The cast to an unsigned type is sound because NonNegativeInt has refused negative
        // values, which would otherwise wrap to an enormous time.
        runner.Host().AdvanceTime(static_cast<std::uint64_t>(milliseconds));
        return true;
    };
}

ScenarioAction CompilePicture(ScenarioArgs& args) {
    std::string file = args.Text("the picture file");
    args.End();
    return [file](CScenarioRunner& runner, std::string& failure) {
        std::string path;
        // The path is settled first, so that nothing is drawn when the runner refuses the output
        // file.
        if (!runner.OutputPath(file, path, failure))
            return false;
        ViewPictureOptions options;
        // The tip floats over the view as the user sees it; its place is in screen pixels.
        if (Platform::CWnd* tip = CScenarioRunner::FindTipWindow()) {
            const Platform::Rect tipRect = tip->GetWindowRect();
            const Platform::Rect viewRect = runner.Host().ViewWindow().View().GetWindowRect();
            // Subtracting the view's corner turns the tip's screen position into one inside the
            // picture. A tip at left 340 over a view at left 300 is drawn at x 40. A tip that
            // starts left of the view or above it gets a negative offset.
            options.windows.push_back(
                {tip->Render(), tipRect.left - viewRect.left, tipRect.top - viewRect.top});
        }
        if (!DrawViewPictureToFile(runner.Host().GetScene(), path, options, &failure))
            return false;
        runner.Log("  picture " + path);
        return true;
    };
}

ScenarioAction CompileNote(ScenarioArgs& args) {
    std::string text = args.Text("the note");
    args.End();
    return [text](CScenarioRunner& runner, std::string&) {
        // The text is expanded when the step runs and not at compile time, so it reflects the
        // runner as earlier steps left it.
        runner.Log("  note: " + runner.Expand(text));
        return true;
    };
}

// The table is built once, on the first call, and is constant afterwards. Keys must be lower case,
// because CompileLines lowers the word before it looks it up; a key with a capital would never be
// found. "end" and "answer dialog" have no entry, as CompileLines handles them itself.
const std::map<std::string, Compiler>& Statements() {
    static const std::map<std::string, Compiler> table = [] {
        std::map<std::string, Compiler> statements{
            {"view", CompileView},
            {"camera", CompileCamera},
            {"ground", CompileGround},
            {"origin", CompileOrigin},
            {"glb", CompileGlb},
            {"class", CompileClass},
            {"item", CompileItem},
            {"right", CompileRight},
            {"tolerance", CompileTolerance},
            {"module", CompileModule},
            {"library", CompileLibrary},
            {"mouse", CompileMouse},
            {"click", CompileClick},
            {"ctrl", CompileCtrl},
            {"shift", CompileShift},
            {"key", CompileKey},
            {"command", CompileCommand},
            {"message", CompileMessage},
            {"control", CompileControl},
            {"close", CompileClose},
            {"log", CompileLogWindow},
            {"answer", CompileAnswer},
            {"wait", CompileWait},
            {"picture", CompilePicture},
            {"note", CompileNote},
            {"expect", CompileExpectation},
        };
        // This has to happen while the map is still a local that can be changed; the table it is
        // returned into is const.
        AddSetupStatements(statements);
        return statements;
    }();
    return table;
}

// Declared ahead because it and CompileDialogBlock call each other. Both move the same index,
// which names the next line to compile. The recursion goes one level deep at most, since a block
// inside a block is refused.
bool CompileLines(const std::vector<ScenarioLine>& lines, std::size_t& index, bool inBlock,
                  std::vector<ScenarioStep>& steps, std::string* error);

// answer dialog WINDOW, then the statements run inside the dialog, then "end".
bool CompileDialogBlock(const std::vector<ScenarioLine>& lines, std::size_t& index,
                        std::vector<ScenarioStep>& steps, std::string* error) {
    const ScenarioLine& head = lines[index];
    // Starts at token 2, past "answer" and "dialog", which CompileLines has already checked.
    ScenarioArgs args(head, 2);
    ScenarioWindowRef dialog;
    try {
        dialog = args.Window();
        // Window also accepts library, view and dialog, but none of these picks out a dialog that
        // is still to appear, so they are refused here.
        if (dialog.kind != ScenarioWindowRef::Kind::Caption &&
            dialog.kind != ScenarioWindowRef::Kind::Template)
            args.Fail("an answer block names its dialog by caption or template id");
        args.End();
    } catch (const ScenarioSyntaxError& syntax) {
        if (error)
            *error = head.where.Text() + ": " + syntax.reason;
        return false;
    }
    ++index;
    // The block's steps get a list of their own instead of joining the outer one, where they would
    // run straight after the preceding step. Shared ownership lets the lambda and the runner hold
    // the same list after this function returns.
    auto body = std::make_shared<std::vector<ScenarioStep>>();
    if (!CompileLines(lines, index, true, *body, error))
        return false;
    // CompileLines returns true both at "end" and when the lines run out, and the index tells the
    // two apart. The message points to the line that opened the block, since there is no line
    // where the end was due.
    if (index >= lines.size()) {
        if (error)
            *error = head.where.Text() + ": the answer block has no \"end\"";
        return false;
    }
    ++index; // "end"
    ScenarioLocation where = head.where;
    // The whole block becomes one step of the outer list. Running it hands the dialog and its
    // steps to the runner; it does not run them here.
    steps.push_back(
        ScenarioStep{where, head.source, false, [where, dialog, body](CScenarioRunner& runner, std::string&) {
                         runner.AnswerDialog(where, dialog, body);
                         return true;
                     }});
    return true;
}

bool CompileLines(const std::vector<ScenarioLine>& lines, std::size_t& index, bool inBlock,
                  std::vector<ScenarioStep>& steps, std::string* error) {
    while (index < lines.size()) {
        const ScenarioLine& line = lines[index];
        // Relies on each line having at least one token, since front() on an empty list is
        // undefined. Blank lines must have been dropped before this point.
        const ScenarioToken& verb = line.tokens.front();
        std::string word = Platform::ToLowerAscii(verb.text);
        // A quoted "end" is not the keyword; it falls through to the lookup and is reported as an
        // unknown statement.
        if (!verb.quoted && word == "end") {
            if (!inBlock) {
                if (error)
                    *error = line.where.Text() + ": \"end\" without an answer block";
                return false;
            }
            if (line.tokens.size() > 1) {
                if (error)
                    *error = line.where.Text() + ": \"end\" takes nothing after it";
                return false;
            }
            // The index stays on the "end" line. CompileDialogBlock uses that to see that the
            // block was closed, and then steps past it.
            return true;
        }
        // Recognised before the table lookup, because the block form takes in further lines and a
        // table entry sees just one. The other answer forms go on to CompileAnswer.
        if (!verb.quoted && word == "answer" && line.tokens.size() > 1 && !line.tokens[1].quoted &&
            Platform::EqualsNoCase(line.tokens[1].text, "dialog")) {
            if (inBlock) {
                if (error)
                    *error = line.where.Text() + ": answer blocks do not nest";
                return false;
            }
            if (!CompileDialogBlock(lines, index, steps, error))
                return false;
            // The index already stands behind the block's "end", so going on to the increment at
            // the bottom would skip a line.
            continue;
        }
        // A quoted first word is never looked up, so it ends in the same message as an unknown
        // word.
        auto statement = verb.quoted ? Statements().end() : Statements().find(word);
        if (statement == Statements().end()) {
            if (error)
                *error = line.where.Text() + ": unknown statement " + ShownScenarioToken(verb.text);
            return false;
        }
        ScenarioArgs args(line, 1);
        try {
            // The statement's compile function runs inside this initializer. If it throws,
            // push_back is not reached and the bad line leaves no step behind. The third field
            // marks "expect" steps.
            ScenarioStep step{line.where, line.source, word == "expect", statement->second(args)};
            steps.push_back(std::move(step));
        } catch (const ScenarioSyntaxError& syntax) {
            // The exception carries only the reason, and the place in the script is added here.
            // Compilation stops at the first error.
            if (error)
                *error = line.where.Text() + ": " + syntax.reason;
            return false;
        }
        ++index;
    }
    return true;
}

} // namespace

// --- arguments -----------------------------------------------------------------------------------

void ScenarioArgs::Fail(const std::string& reason) const {
    // Leaves by exception, caught in CompileLines or CompileDialogBlock. Callers rely on it not
    // returning: Take would index past the last token, and Choose would run off its end without a
    // value.
    throw ScenarioSyntaxError{reason};
}

// Hands out the next token and moves on. The reference points into the line itself, so it stays
// valid while the caller takes more tokens. The wording in what becomes part of the message, as in
// "missing the note".
const ScenarioToken& ScenarioArgs::Take(const char* what) {
    if (AtEnd())
        Fail(std::string("missing ") + what);
    return line.tokens[next++];
}

// Tests for an optional keyword. On a mismatch nothing is consumed, so the caller can read the
// same token as something else. Case is ignored, and a quoted token never counts as a keyword.
bool ScenarioArgs::Accept(const char* word) {
    if (AtEnd() || line.tokens[next].quoted || !Platform::EqualsNoCase(line.tokens[next].text, word))
        return false;
    ++next;
    return true;
}

// Returns the position of the matching word, on which callers base their case numbers and array
// lookups. The words passed over are collected on the way, so after a failed search the list is
// complete for the message, for example "(on, off)".
std::size_t ScenarioArgs::Choose(std::initializer_list<const char*> words, const char* what) {
    const ScenarioToken& token = Take(what);
    std::size_t index = 0;
    std::string list;
    for (const char* word : words) {
        if (!token.quoted && Platform::EqualsNoCase(token.text, word))
            return index;
        list += (index ? ", " : "") + std::string(word);
        ++index;
    }
    Fail("expected " + std::string(what) + " (" + list + "), found " + ShownScenarioToken(token.text));
}

double ScenarioArgs::Real(const char* what) {
    const ScenarioToken& token = Take(what);
    double value = 0;
    const char* begin = token.text.data();
    const char* end = begin + token.text.size();
    auto [stop, code] = std::from_chars(begin, end, value);
    // The token must be a number from end to end: "12px" stops at the p and is refused. So is
    // "+3", as from_chars takes no plus sign. "inf" does parse, so it needs the separate finite
    // test.
    if (token.quoted || code != std::errc() || stop != end || !std::isfinite(value))
        Fail(std::string("expected ") + what + " (a number), found " + ShownScenarioToken(token.text));
    return value;
}

int ScenarioArgs::Int(const char* what) {
    const ScenarioToken& token = Take(what);
    int value = 0;
    const char* begin = token.text.data();
    const char* end = begin + token.text.size();
    auto [stop, code] = std::from_chars(begin, end, value);
    // "3.0" stops at the point and is refused, and a number too large for int comes back with an
    // error code, so neither is rounded or cut.
    if (token.quoted || code != std::errc() || stop != end)
        Fail(std::string("expected ") + what + " (a whole number), found " + ShownScenarioToken(token.text));
    return value;
}

int ScenarioArgs::NonNegativeInt(const char* what) {
    int value = Int(what);
    if (value < 0)
        Fail(std::string(what) + " must not be negative");
    return value;
}

int ScenarioArgs::Setting(WholeSetting setting, const char* what) {
    const ScenarioToken& token = Take(what);
    // Read as long long so that values beyond int reach the range check as they are and can be
    // refused in its words.
    long long value = 0;
    const char* begin = token.text.data();
    const char* end = begin + token.text.size();
    auto [stop, code] = std::from_chars(begin, end, value);
    // from_chars leaves value untouched on overflow but still moves past all the digits, so the
    // end test below works for huge numbers too. "99999999999999999999" counts as a whole number
    // here and is then replaced by the largest long long, which the range check gets to judge.
    const bool huge = code == std::errc::result_out_of_range;
    if (token.quoted || (code != std::errc() && !huge) || stop != end)
        Fail(std::string("expected ") + what + " (a whole number), found " + ShownScenarioToken(token.text));
    // A number beyond any range is refused in the range's words, as any other outside it.
    if (huge)
        value = token.text.front() == '-' ? std::numeric_limits<long long>::min()
                                          : std::numeric_limits<long long>::max();
    std::string why;
    if (!CheckSettingValue(setting, value, &why))
        Fail(why);
    // The cast loses nothing as long as each setting's range, just checked, fits into an int. A
    // setting with a wider range would need another return type.
    return static_cast<int>(value);
}

std::string ScenarioArgs::Text(const char* what) {
    // Quoted and unquoted tokens are both accepted, and the text may be empty. A caller that needs
    // more has to check it.
    return Take(what).text;
}

std::vector<std::string> ScenarioArgs::ClassPath(std::string& text) {
    text = Text("the class path");
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = text.find('/', start);
        // For "Pumps/Small" the slash is at 5, so the first part takes 5 characters and start
        // becomes 6. No further slash is found, and the rest is the last part. An empty path, a
        // doubled slash and a slash at either end all give an empty part, which is refused.
        std::string part = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty())
            Fail("the class path " + ShownScenarioToken(text) + " has an empty part");
        parts.push_back(part);
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

void ScenarioArgs::Point(double point[3], const char* what) {
    // The three names are kept in variables because Real takes a plain pointer, which must stay
    // valid during the call. They let a message name the axis, as in "missing the eye's y".
    std::string x = std::string(what) + "'s x", y = std::string(what) + "'s y",
                z = std::string(what) + "'s z";
    point[0] = Real(x.c_str());
    point[1] = Real(y.c_str());
    point[2] = Real(z.c_str());
}

ScenarioWindowRef ScenarioArgs::Window() {
    const ScenarioToken& token =
        Take("a window (its caption in quotes, a dialog id, library, view or dialog)");
    ScenarioWindowRef ref;
    // Quotes decide before any keyword is tried, so a window whose caption is "library" can still
    // be named. The kind keeps its default here.
    if (token.quoted) {
        ref.caption = token.text;
        return ref;
    }
    if (Platform::EqualsNoCase(token.text, "library")) {
        ref.kind = ScenarioWindowRef::Kind::Library;
        return ref;
    }
    if (Platform::EqualsNoCase(token.text, "view")) {
        ref.kind = ScenarioWindowRef::Kind::View;
        return ref;
    }
    if (Platform::EqualsNoCase(token.text, "dialog")) {
        ref.kind = ScenarioWindowRef::Kind::AnsweredDialog;
        return ref;
    }
    int id = 0;
    auto [stop, code] = std::from_chars(token.text.data(), token.text.data() + token.text.size(), id);
    // A dialog id must be a whole positive number, so 0 and negative values are refused along with
    // words that are none of the keywords.
    if (code != std::errc() || stop != token.text.data() + token.text.size() || id <= 0)
        Fail("expected a window (its caption in quotes, a dialog id, library, view or dialog), found " +
             ShownScenarioToken(token.text));
    ref.kind = ScenarioWindowRef::Kind::Template;
    ref.templateId = id;
    return ref;
}

ScenarioControlRef ScenarioArgs::Control() {
    const ScenarioToken& token = Take("a control (its id, its label in quotes, or both)");
    ScenarioControlRef ref;
    if (token.quoted) {
        ref.label = token.text;
        // An empty label would look the same as no label at all, so it is refused at once.
        if (ref.label.empty())
            Fail("a control's label must not be empty");
        return ref;
    }
    // From here on the token must be an id, either one of the two names or a whole number. Unlike
    // a dialog id, it may be zero or negative.
    ref.hasId = true;
    if (Platform::EqualsNoCase(token.text, "IDOK")) {
        ref.id = Platform::IDOK;
    } else if (Platform::EqualsNoCase(token.text, "IDCANCEL")) {
        ref.id = Platform::IDCANCEL;
    } else {
        auto [stop, code] = std::from_chars(token.text.data(), token.text.data() + token.text.size(), ref.id);
        if (code != std::errc() || stop != token.text.data() + token.text.size())
            Fail("expected a control (its id, IDOK, IDCANCEL or its label in quotes), found " +
                 ShownScenarioToken(token.text));
    }
    // ID "LABEL": the label the control must have.
    if (!AtEnd() && line.tokens[next].quoted) {
        // A quoted token right after an id belongs to the control, so it is consumed here and
        // cannot serve as the argument of what follows.
        ref.label = line.tokens[next++].text;
        if (ref.label.empty())
            Fail("a control's label must not be empty");
    }
    return ref;
}

void ScenarioArgs::WindowAndControl(ScenarioWindowRef& window, ScenarioControlRef& control) {
    // Decides whether the window was left out, by looking ahead without consuming anything. In
    // "Width" type 5, a quoted token is followed by a bare word that is no control id, so "Width"
    // is the control's label. In "Pipe" 1001 click, "Pipe" IDOK click and "Pipe" "Width" click,
    // the second token can be a control, so "Pipe" is the window. The cast is needed because
    // isalpha is undefined for negative char values.
    const bool labelAlone = next + 1 < line.tokens.size() && line.tokens[next].quoted &&
                            !line.tokens[next + 1].quoted && !line.tokens[next + 1].text.empty() &&
                            std::isalpha(static_cast<unsigned char>(line.tokens[next + 1].text.front())) &&
                            !Platform::EqualsNoCase(line.tokens[next + 1].text, "IDOK") &&
                            !Platform::EqualsNoCase(line.tokens[next + 1].text, "IDCANCEL");
    if (labelAlone) {
        window = ScenarioWindowRef{};
        window.kind = ScenarioWindowRef::Kind::AnyShown;
    } else {
        window = Window();
    }
    // If the label stood alone, nothing has been consumed yet, and Control now reads that same
    // quoted token.
    control = Control();
}

void ScenarioArgs::End() {
    // Called after the last argument a statement knows, so surplus words stop compilation instead
    // of being ignored.
    if (!AtEnd())
        Fail("unexpected " + ShownScenarioToken(line.tokens[next].text));
}

std::string ScenarioWindowRef::Describe() const {
    switch (kind) {
    case Kind::Caption:
        return "window \"" + caption + "\"";
    case Kind::Template:
        return "dialog " + std::to_string(templateId);
    case Kind::Library:
        return "the library window";
    case Kind::View:
        return "the 3D view";
    case Kind::AnsweredDialog:
        return "the answered dialog";
    // Covers AnyShown, the kind WindowAndControl sets when the script names no window.
    default:
        return "any shown window";
    }
}

std::string ScenarioControlRef::Describe() const {
    if (!hasId)
        return QuotedScenarioText(label);
    // The id is shown as a number even if the script wrote IDOK or IDCANCEL, followed by the label
    // if one was given.
    return std::to_string(id) + (label.empty() ? std::string() : " " + QuotedScenarioText(label));
}

bool CompileScenario(const std::vector<ScenarioLine>& lines, std::vector<ScenarioStep>& steps,
                     std::string* error) {
    // Old steps are dropped first. After a failure the list may hold the steps compiled before the
    // bad line, so it should be used only if the result is true.
    steps.clear();
    std::size_t index = 0;
    // Outside a block an "end" is an error, so true here means that every line was compiled. The
    // error pointer may be null if the caller does not want the text.
    return CompileLines(lines, index, false, steps, error);
}

} // namespace Sandbox
