// Files as inputs and outputs: regular files only, outputs that appear whole or not at all, the
// output that names its input or another output, folders, and the nesting limit of JSON documents.
#include "platform/FileSystem.h"
#include "platform/JsonText.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Checks the platform's file functions against real files, links, FIFOs and folders, and the JSON
// depth limit against built strings. Each file test works in its own temporary folder and looks at
// what is on the disk afterwards as well as at return values and error texts. Two small helpers
// read that state back: one lists a folder, the other reads a file. Folder listings are compared
// whole and in order, so a leftover temporary file fails a test just as a missing output does.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const Platform::FolderEntry& entry : Platform::ListFolder(folder))
        names.push_back(entry.name);
    return names;
}

// A failed read is not reported: bytes then stays empty, so an unreadable file looks like an empty
// one. The callers compare with non-empty text, which makes a missing file fail there.
std::string Contents(const std::string& path) {
    std::string bytes;
    Platform::ReadWholeFile(path, bytes);
    return bytes;
}

TEST(InputFiles, OnlyRegularFilesAreRead) {
    TestSupport::TempFolder temp{"kvfiles"};
    // The link leads to a device that never reaches its end, so reading it whole would not finish.
    const std::string fifo = temp / "fifo", link = temp / "zero";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", link);
    const std::string file = temp.Write("model.mod", "bytes");
    // A FIFO without a writer would block the open for ever; it must be refused at once.
    for (const std::string& path : {fifo, link, temp.Path(), std::string("/dev/null")}) {
        // The buffer starts with a marker, which shows that a refused read leaves the caller's
        // bytes alone.
        std::string bytes = "kept", error;
        EXPECT_FALSE(Platform::ReadWholeFile(path, bytes, &error)) << path;
        EXPECT_EQ(bytes, "kept") << path;
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
    std::string error;
    EXPECT_EQ(Platform::OpenRegularFile(temp / "missing", &error), -1);
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    EXPECT_EQ(Contents(file), "bytes");
}

TEST(OutputFiles, TargetsThatAreNoRegularFilesAreRefusedAndKept) {
    TestSupport::TempFolder temp{"kvfiles"};
    const std::string victim = temp.Write("victim", "victim");
    // The link leads to a regular file, so following it would find an acceptable target. The
    // refusal has to come from the link itself.
    const std::string link = temp / "link.glb", fifo = temp / "fifo.glb";
    fs::create_symlink(victim, link);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string& target : {link, fifo, temp.Path()}) {
        std::string error;
        EXPECT_FALSE(Platform::WriteFileAtomically(target, "glb", &error)) << target;
        EXPECT_NE(error.find("it is not replaced"), std::string::npos) << error;
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_fifo(fifo));
    // The victim's bytes show that nothing was written through the link, and the listing below
    // that no temporary file stayed behind.
    EXPECT_EQ(Contents(victim), "victim");
    EXPECT_EQ(Names(temp.Path()), (std::vector<std::string>{"fifo.glb", "link.glb", "victim"}));
}

TEST(OutputFiles, CommitReplacesAndAbandonKeepsTheOldFile) {
    TestSupport::TempFolder temp{"kvfiles"};
    const std::string target = temp.Write("out.glb", "old");
    {
        // The block ends without a Commit, so the destructor drops the half-written data and the
        // old file keeps its name and contents.
        Platform::AtomicFile file;
        ASSERT_TRUE(file.Create(target));
        ASSERT_TRUE(Platform::WriteAll(file.Descriptor(), "half of the new"));
    } // abandoned
    EXPECT_EQ(Contents(target), "old");
    EXPECT_EQ(Names(temp.Path()), std::vector<std::string>{"out.glb"});

    // The same steps run over an existing target and over a new name, since a commit must serve
    // both.
    for (const std::string& path : {target, temp / "fresh.glb"}) {
        Platform::AtomicFile file;
        ASSERT_TRUE(file.Create(path));
        ASSERT_TRUE(Platform::WriteAll(file.Descriptor(), "new"));
        std::string error;
        ASSERT_TRUE(file.Commit(&error)) << error;
        EXPECT_EQ(Contents(path), "new");
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask drops the file type and leaves the permission bits. A temporary file made with
        // mkstemp would have 0600, so the mode is checked after the commit.
        EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
    EXPECT_EQ(Names(temp.Path()), (std::vector<std::string>{"fresh.glb", "out.glb"}));
}

// A process killed in the middle of its write leaves nothing behind, neither the target nor a
// temporary file beside it.
TEST(OutputFiles, AProcessKilledWhileWritingLeavesNothing) {
    TestSupport::TempFolder temp{"kvfiles"};
    const std::string kept = temp.Write("kept.glb", "old");
    for (const std::string& target : {temp / "new.glb", kept}) {
        // The pipe tells the parent when the child has written its data, so the kill cannot come
        // too early.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Platform::AtomicFile file;
            // The child writes 1 << 20 = 1048576 bytes and never commits. It leaves through _exit,
            // which skips destructors and exit handlers, so the copied test program does not run
            // its own clean-up in the child.
            if (!file.Create(target) || !Platform::WriteAll(file.Descriptor(), std::string(1 << 20, 'x')))
                ::_exit(1);
            ::write(ready[1], "w", 1);
            ::pause(); // killed here, mid-file
            ::_exit(0);
        }
        ::close(ready[1]);
        char signal = 0;
        // If the child fails, it exits without sending its byte and the read returns 0, which ends
        // the test. That works because the parent has closed its own write end; otherwise the read
        // would block for ever.
        ASSERT_EQ(::read(ready[0], &signal, 1), 1);
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        // SIGKILL lets no destructor run, so a clean folder cannot be the work of AtomicFile's
        // clean-up. Waiting for the child ensures that its descriptors are closed before the
        // folder is listed.
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(Names(temp.Path()), std::vector<std::string>{"kept.glb"}) << target;
        EXPECT_EQ(Contents(kept), "old");
    }
}

TEST(OutputFiles, TheInputIsNeverTheOutput) {
    TestSupport::TempFolder temp{"kvfiles"};
    const std::string input = temp.Write("model.mod", "model");
    const std::string hardLink = temp / "model.glb", symlink = temp / "alias.mod";
    fs::create_hard_link(input, hardLink);
    fs::create_symlink(input, symlink);
    // Three ways to name the input: the same path, a second hard link with another name, and a
    // spelling with an extra "/./". Comparing the strings would catch just the first.
    for (const std::string& output : {input, hardLink, temp.Path() + "/./model.mod"}) {
        std::string error;
        EXPECT_FALSE(Platform::CheckOutputNotInput(input, output, &error)) << output;
        EXPECT_NE(error.find("is the input file"), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(Platform::CheckOutputNotInput(input, hardLink, &error));
    // The message names the output first and the input second, each as the caller spelled it.
    EXPECT_EQ(error, hardLink + " is the input file " + input + "; it is not overwritten");
    // Here the input is the link and the output its file, so the input's link is followed.
    EXPECT_FALSE(Platform::CheckOutputNotInput(symlink, input));
    EXPECT_TRUE(Platform::CheckOutputNotInput(input, temp / "other.glb"));
    // An existing file that is not the input passes: this check does not object to replacing other
    // files.
    EXPECT_TRUE(Platform::CheckOutputNotInput(input, temp.Write("existing.glb", "x")));
}

// Outputs of one run are compared before any exists: two spellings of a file yet to be written,
// through a linked folder or "..", are one file; so are a link and its file that exist.
TEST(OutputFiles, EverySpellingOfAFileHasOneIdentity) {
    TestSupport::TempFolder temp{"kvfiles"};
    const std::string t = temp.Path();
    temp.Write("real/a.glb", "glb");
    fs::create_directory_symlink(t + "/real", t + "/alias");
    fs::create_hard_link(t + "/real/a.glb", t + "/real/b.glb");
    struct Case {
        std::string a, b;
        bool same;
    };
    // a.glb and b.glb are two paths to one existing file, so a resolved path alone would not match
    // them. new.glb does not exist, so there the path has to decide, with links, "." and ".."
    // resolved even through the missing folder "no". A trailing slash makes no difference.
    const Case cases[] = {
        {"/real/a.glb", "/alias/a.glb", true},
        {"/real/a.glb", "/real/b.glb", true},
        {"/real/new.glb", "/alias/new.glb", true},
        {"/real/new.glb", "/real/./no/../new.glb", true},
        {"/real/new.glb", "/alias/../real/new.glb", true},
        {"/no/such/x.glb", "/no/./such//x.glb", true},
        {"/no/such/x.glb", "/no/such/x.glb/", true},
        {"/real/new.glb", "/real/new2.glb", false},
        {"/real/a.glb", "/real/new.glb", false},
        {"/real/new.glb", "/new.glb", false},
        {"/no/x.glb", "/real/x.glb", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::FileIdentity(t + c.a) == Platform::FileIdentity(t + c.b), c.same)
            << c.a << " " << c.b;
    // The expected path starts from the canonical folder because the temporary folder may itself
    // be reached through a link.
    EXPECT_EQ(Platform::ResolvedPath(t + "/alias/no/../new.glb"),
              fs::canonical(t).string() + "/real/new.glb");
    // A relative path is taken from the current folder, and "such/.." cancels out although neither
    // folder needs to exist.
    EXPECT_EQ(Platform::ResolvedPath("no/such/../x.glb"), fs::current_path().string() + "/no/x.glb");
    // The parent of the root is the root itself.
    EXPECT_EQ(Platform::ResolvedPath("/.."), "/");
}

TEST(Folders, AFolderThatCannotBeMadeSaysWhy) {
    TestSupport::TempFolder temp{"kvfiles"};
    const std::string file = temp.Write("file", "x");
    // The second case shows that missing parent folders are not created. The system's reasons come
    // from strerror and not from fixed text, because their wording can vary with the platform and
    // locale.
    const std::pair<std::string, std::string> cases[] = {
        {file, "it exists and is not a folder"},
        {temp / "no/such", std::strerror(ENOENT)},
        {file + "/sub", std::strerror(ENOTDIR)},
    };
    for (const auto& [path, reason] : cases) {
        std::string error;
        EXPECT_FALSE(Platform::CreateFolder(path, &error)) << path;
        EXPECT_EQ(error, reason) << path;
    }
    std::string error;
    EXPECT_TRUE(Platform::CreateFolder(temp / "made", &error)) << error;
    // Making a folder that already exists counts as success, unlike the plain file in the first
    // case above.
    EXPECT_TRUE(Platform::CreateFolder(temp / "made", &error)) << error;
    EXPECT_TRUE(Platform::IsFolder(temp / "made"));
}

TEST(JsonText, NestingBeyondTheLimitIsRefusedBeforeParsing) {
    const std::string deep = std::string(65, '[') + std::string(65, ']');
    const std::string limit = std::string(64, '[') + std::string(64, ']');
    struct Case {
        std::string text;
        bool within;
    };
    // The limit is inclusive: 64 levels pass and 65 do not. In the third case the outer object
    // adds one level to 64 braces, making 65. The string case has a depth of 1, but if the escaped
    // quote were taken as the end of the string, the 100 braces after it would count.
    const Case cases[] = {
        {limit, true},
        {deep, false},
        {"{\"a\":" + std::string(64, '{') + std::string(64, '}') + "}", false},
        // Brackets inside strings, escaped quotes among them, are text.
        {"[\"" + std::string(100, '[') + "\\\"" + std::string(100, '{') + "\"]", true},
        {std::string(100, ']') + "[1]", true}, // unbalanced closings are the parser's to refuse
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::JsonDepthWithin(c.text), c.within) << c.text.substr(0, 80);

    Platform::JsonDocument document;
    std::string error;
    EXPECT_TRUE(Platform::ParseJsonText(limit, document, &error)) << error;
    // A parser that recurses for each level could exhaust the stack on 100000 of them. The exact
    // error below shows that the depth check refused the text, not the parser.
    EXPECT_FALSE(
        Platform::ParseJsonText(std::string(100000, '[') + std::string(100000, ']'), document, &error));
    EXPECT_EQ(error, "JSON nested deeper than 64 levels");
    // The same document held the result of the successful parse above, so null here means that a
    // refusal clears it.
    EXPECT_TRUE(document.is_null());
    // This text is shallow enough for the depth check and fails in the parser, hence the other
    // message.
    EXPECT_FALSE(Platform::ParseJsonText("{\"a\":", document, &error));
    EXPECT_EQ(error, "not valid JSON");
}

} // namespace
