// Tests of the converter adapters with small shell scripts as converters: success, failure, none
// configured, time limits, and file names that a shell would have misread passed intact.
#include "sandbox/host/Converter.h"
#include "sandbox/store/WorkspaceFiles.h"

#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace Sandbox;

// Each test writes small shell scripts and input files into its own temporary folder, wraps a
// script's path in converter settings and passes them to the conversion calls. It then checks the
// return value, the error text and the files left on disk. The last two tests also call the
// process runner directly, below the adapters, to pin down its time limit and captured output. The
// folder belongs to the fixture, which gtest builds anew for each test, so no test sees another's
// scripts or results.
struct TempFolder {
    std::string path;
    TempFolder() { MakeFreshFolder(Platform::SystemTempFolder(), "sbstore-conv-", path, nullptr); }
    // This also runs when an ASSERT leaves a test early, so scripts, inputs and work folders go
    // together with their parent.
    ~TempFolder() { RemoveFolderTree(path, nullptr); }
};

// The result of the read is dropped, so callers compare the text with a value that is not empty.
std::string ReadText(const std::string& path) {
    std::string text;
    Platform::ReadWholeFile(path, text);
    return text;
}

class ConverterTest : public ::testing::Test {
protected:
    // The interpreter line is added here and the file is made executable, because the path is
    // started as a program itself rather than handed to a shell as an argument.
    std::string Script(const std::string& name, const std::string& body) {
        std::string path = temp.path + "/" + name;
        Platform::WriteFileAtomically(path, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // The command is a list whose first element is the program, so a test adds fixed arguments
    // with push_back. The default of 30 seconds leaves quick scripts ample room; the time limit
    // test passes 1.
    ConverterSettings Converter(const std::string& script, int timeoutSeconds = 30) {
        ConverterSettings converter;
        converter.command = {script};
        converter.timeoutSeconds = timeoutSeconds;
        return converter;
    }
    // No script parses these bytes; they only have to be recognisable when one copies them to its
    // output.
    std::string Input(const std::string& name, const std::string& bytes = "model bytes") {
        std::string path = temp.path + "/" + name;
        Platform::WriteFileAtomically(path, bytes);
        return path;
    }
    TempFolder temp;
};

// The converter records its arguments; the name holds what a shell would expand or split on.
TEST_F(ConverterTest, SketchUpConverterGetsThePathsIntact) {
    // Called as: skp2mod.sh --mode=fast <input> <folder>.
    std::string script = Script("skp2mod.sh", "printf '%s\\n' \"$@\" > \"$3/args.txt\"\n"
                                              "cp \"$2\" \"$3/$(basename \"$3\").mod\"");
    std::string skp = Input("my model 'v1' \"final\" $(touch hacked); *.skp");
    ConverterSettings converter = Converter(script);
    // Configured arguments come before those the adapter appends, which is why the script finds
    // the input in $2 and the folder in $3.
    converter.command.push_back("--mode=fast");
    std::string modFolder, error;
    ASSERT_TRUE(ConvertSkpToMod(converter, skp, temp.path + "/work", modFolder, &error)) << error;
    // The script prints one argument per line, so three lines prove three arguments. A name split
    // at its spaces would give more lines, and an expanded $(...) or * would change the second.
    EXPECT_EQ(ReadText(modFolder + "/args.txt"), "--mode=fast\n" + skp + "\n" + modFolder + "\n");
    // The script names its output after the last component of the folder, so the test takes the
    // same component to find it.
    std::size_t slash = modFolder.rfind('/');
    EXPECT_EQ(ReadText(modFolder + "/" + modFolder.substr(slash + 1) + ".mod"), "model bytes");
    EXPECT_FALSE(Platform::PathExists(temp.path + "/hacked"));
    // Position 0 makes this a prefix test: the new folder lies inside the work folder and is not
    // the work folder itself.
    EXPECT_EQ(modFolder.find(temp.path + "/work/"), 0u);

    std::string second;
    ASSERT_TRUE(ConvertSkpToMod(converter, skp, temp.path + "/work", second, &error)) << error;
    EXPECT_NE(second, modFolder) << "every conversion gets its own folder";
}

// The rows stop at different stages: settings without a program, a program that cannot start, an
// unreadable input, a bad exit, and a clean exit without a result. Each has to be told apart by
// its message.
TEST_F(ConverterTest, SketchUpFailuresSayWhyAndLeaveNoFolder) {
    std::string skp = Input("house.skp");
    struct Case {
        const char* what;
        ConverterSettings converter;
        std::string input;
        const char* mention;
    };
    // The scripts are written while this array is built, so all exist before the first conversion.
    // The failing converter writes one line to stdout and one to stderr, and the message must hold
    // both, joined by a slash.
    const Case cases[] = {
        {"none configured", ConverterSettings{}, skp, "converters.skp.command"},
        {"empty program name", Converter(""), skp, "converters.skp.command"},
        {"failing converter",
         Converter(Script("fail.sh", "echo 'reading...'\necho 'SKP version 2021 unsupported' >&2\nexit 3")),
         skp, "退出码3): reading... / SKP version 2021 unsupported"},
        {"converter writes no .mod", Converter(Script("nothing.sh", "exit 0")), skp, "model.mod"},
        {"converter killed by a signal", Converter(Script("killed.sh", "kill -9 $$")), skp, "信号9"},
        {"missing program", Converter(temp.path + "/no-such-converter"), skp, "无法启动转换程序"},
        {"missing input", Converter(Script("ok.sh", "exit 0")), temp.path + "/none.skp", "无法读取文件"},
    };
    for (const Case& c : cases) {
        // The marker text shows that a failed conversion leaves the caller's folder variable
        // alone.
        std::string modFolder = "unchanged", error;
        EXPECT_FALSE(ConvertSkpToMod(c.converter, c.input, temp.path + "/work", modFolder, &error)) << c.what;
        EXPECT_NE(error.find(c.mention), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(modFolder, "unchanged") << c.what;
        // All rows share this work folder, so it is checked after each one; a leftover is then
        // blamed on the row that made it.
        EXPECT_TRUE(Platform::ListFolder(temp.path + "/work").empty()) << c.what;
    }
}

TEST_F(ConverterTest, QdxConverterWritesTheGlbOnlyOnSuccess) {
    // The arguments are the input, the glb to write and the contents folder. The script creates
    // the third one itself and records its path there.
    std::string script = Script("qdx2glb.sh", "printf 'glb of %s' \"$(basename \"$1\")\" > \"$2\"\n"
                                              "mkdir -p \"$3\" && printf '%s' \"$3\" > \"$3/where.txt\"");
    std::string qdx = Input("park \"north\".qdx");
    std::string glb = temp.path + "/out.glb", contents = temp.path + "/contents", error;
    ASSERT_TRUE(ConvertQdxToGlb(Converter(script), qdx, contents, glb, &error)) << error;
    EXPECT_EQ(ReadText(glb), "glb of park \"north\".qdx");
    EXPECT_EQ(ReadText(contents + "/where.txt"), contents);

    struct Case {
        const char* what;
        ConverterSettings converter;
        const char* mention;
    };
    const Case cases[] = {
        {"none configured", ConverterSettings{}, "converters.qdx.command"},
        {"fails after writing part of the glb",
         Converter(Script("partial.sh", "printf 'glT' > \"$2\"\nexit 1")), "退出码1"},
        {"writes nothing", Converter(Script("empty.sh", "exit 0")), "没有写出glb"},
    };
    for (const Case& c : cases) {
        // The rows share one target, which works only because none of them may leave a file there.
        // The partial script writes three bytes and exits with 1, and even those must not show up
        // under this name.
        std::string target = temp.path + "/failed.glb";
        EXPECT_FALSE(ConvertQdxToGlb(c.converter, qdx, contents, target, &error)) << c.what;
        EXPECT_NE(error.find(c.mention), std::string::npos) << c.what << ": " << error;
        EXPECT_FALSE(Platform::PathExists(target)) << c.what;
    }
    // Only the successful glb and its contents folder are left beside the input.
    std::vector<std::string> names;
    for (const Platform::FolderEntry& entry : Platform::ListFolder(temp.path))
        if (entry.name.find(".qdx-") == 0)
            names.push_back(entry.name);
    // The message is evaluated only when the check fails, so front() is not reached on an empty
    // list.
    EXPECT_TRUE(names.empty()) << names.front();
}

TEST_F(ConverterTest, TimeLimitEndsTheConverter) {
    std::string skp = Input("slow.skp");
    std::string modFolder, error;
    EXPECT_FALSE(ConvertSkpToMod(Converter(Script("slow.sh", "sleep 30"), 1), skp, temp.path + "/work",
                                 modFolder, &error));
    EXPECT_NE(error.find("超过1秒"), std::string::npos) << error;

    // The runner counts its limit in milliseconds, unlike the seconds in the settings. Text
    // printed before the limit struck must still be returned.
    ProcessResult result;
    EXPECT_FALSE(RunProcess({"/bin/sh", "-c", "echo started; sleep 30"}, 200, result, &error));
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.output, "started\n");
}

TEST_F(ConverterTest, RunProcessReportsExitAndKeepsOnlyTheOutputTail) {
    ProcessResult result;
    std::string error;
    // The loop prints 43,890 bytes, over ten times the 4096 that may be kept, so the last line
    // survives only if the beginning is dropped.
    ASSERT_TRUE(RunProcess({"/bin/sh", "-c", "i=0; while [ $i -lt 5000 ]; do echo line$i; i=$((i+1)); done"},
                           30000, result, &error))
        << error;
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_LE(result.output.size(), 4096u);
    EXPECT_EQ(result.output.substr(result.output.size() - 9), "line4999\n");

    // A nonzero exit makes the call return false, yet the code is still filled in. The same result
    // object serves all these calls, so each must overwrite what the one before left.
    EXPECT_FALSE(RunProcess({"/bin/sh", "-c", "exit 7"}, 30000, result, &error));
    EXPECT_EQ(result.exitCode, 7);
    EXPECT_FALSE(RunProcess({}, 1000, result, &error));
    EXPECT_FALSE(result.started);
    EXPECT_FALSE(RunProcess({"no-such-program-anywhere-in-path"}, 1000, result, &error));
    EXPECT_FALSE(result.started);
    EXPECT_NE(error.find("cannot start"), std::string::npos) << error;
    // stdin is empty, so a converter that reads it ends instead of waiting.
    ASSERT_TRUE(RunProcess({"/bin/cat"}, 30000, result, &error)) << error;
    EXPECT_EQ(result.output, "");
}

} // namespace
