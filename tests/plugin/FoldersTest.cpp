// Folder copy and delete (links are never followed out of a tree), file listing by pattern.
#include "plugin/Folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace KVTessaModelManager;

// Runs folder copy, delete, listing and the open check against real files below the system's
// temporary folder. The fixture gives each case an empty root of its own, so no case depends on
// what another left behind. MakeModelFolder lays out the usual source tree with a second folder
// beside it, and Write and Read move whole file contents so that they can be compared exactly. The
// cases check both the returned result and the state of the disk afterwards, because a call may
// report success without having had anything to do.
class Folders : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps programs running side by side apart and the test name keeps the
        // cases of one run apart, as in kvfolders-4711-CopyIntoItsOwnSubFolderEnds.
        root = fs::temp_directory_path() / ("kvfolders-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a tree left by an aborted run can carry the same name
        // and must go first.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override {
        // Entries can only be removed from a folder that is writable. The permission is added to
        // the root alone, not to the folders below it.
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root);
    }
    static void Write(const fs::path& file, const std::string& text) {
        // An output stream creates the file but not its folders.
        fs::create_directories(file.parent_path());
        // The unnamed stream closes at the end of this statement, so the text is on file before
        // the caller copies or reads it.
        std::ofstream(file, std::ios::binary) << text;
    }
    static std::string Read(const fs::path& file) {
        // A file that cannot be opened reads as empty text, so comparing with a non-empty text
        // also proves that the file is there.
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // A model folder with a sub-folder, and an outside folder that links point at.
    fs::path MakeModelFolder() {
        fs::path source = root / "cache" / "{A}";
        Write(source / "{A}.MOD", "mod");
        Write(source / "{A}.pre", "pre");
        Write(source / "textures" / "bark.png", "png");
        // It lies beside the source, not below it, so only a followed link can bring it into a
        // copy or let a delete reach it.
        Write(root / "outside" / "secret.txt", "secret");
        return source;
    }
    fs::path root;
};

TEST_F(Folders, CopyFolderTreeCopiesFilesAndSubFolders) {
    fs::path source = MakeModelFolder();
    fs::path target = root / "export" / "Tree";
    // Only the parent is made here; the copy has to make the last level, Tree, itself.
    fs::create_directories(target.parent_path());
    EXPECT_TRUE(CopyFolderTree(source.string(), target.string(), true));
    EXPECT_EQ(Read(target / "{A}.MOD"), "mod");
    EXPECT_EQ(Read(target / "textures" / "bark.png"), "png");
    EXPECT_EQ(Read(source / "{A}.MOD"), "mod");

    EXPECT_FALSE(CopyFolderTree((root / "missing").string(), target.string(), true));
    EXPECT_FALSE(CopyFolderTree((source / "{A}.MOD").string(), target.string(), true))
        << "a file is no folder";
    // Here two levels above the target are missing as well, unlike the first copy, where just the
    // last level was.
    EXPECT_FALSE(CopyFolderTree(source.string(), (root / "no" / "such" / "place").string(), true))
        << "a target that cannot be made is a failure";
}

TEST_F(Folders, CopyWithoutOverwriteKeepsExistingFilesAndSucceeds) {
    fs::path source = MakeModelFolder();
    fs::path target = root / "target";
    // The texts differ from the source's "mod" and "png", so an overwritten file would show.
    Write(target / "{A}.MOD", "mine");
    Write(target / "textures" / "bark.png", "my bark");
    EXPECT_TRUE(CopyFolderTree(source.string(), target.string(), false));
    EXPECT_EQ(Read(target / "{A}.MOD"), "mine");
    EXPECT_EQ(Read(target / "textures" / "bark.png"), "my bark");
    EXPECT_EQ(Read(target / "{A}.pre"), "pre") << "missing files are still copied";

    // The same call with the flag set now replaces "mine" by "mod".
    EXPECT_TRUE(CopyFolderTree(source.string(), target.string(), true));
    EXPECT_EQ(Read(target / "{A}.MOD"), "mod");
    // After two copies into one target, no path at any depth may contain ".tmp".
    for (const auto& entry : fs::recursive_directory_iterator(target))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(Folders, CopyNeverFollowsALinkOutOfTheSource) {
    fs::path source = MakeModelFolder();
    fs::create_symlink(root / "outside", source / "linked-folder");
    fs::create_symlink(root / "outside" / "secret.txt", source / "linked.txt");
    fs::path target = root / "target";
    // Links are left out without turning the result into a failure.
    EXPECT_TRUE(CopyFolderTree(source.string(), target.string(), true));
    // symlink_status looks at the entry itself. Plain exists would follow a link and report a
    // dangling one as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target / "linked-folder")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(target / "linked.txt")));
    EXPECT_EQ(Read(target / "{A}.pre"), "pre");
}

TEST_F(Folders, CopyIntoItsOwnSubFolderEnds) {
    fs::path source = MakeModelFolder();
    fs::path inside = source / "copy";
    // The target appears inside the tree being copied. A walk that took it for source content
    // would go on to copy/copy/copy without end.
    EXPECT_TRUE(CopyFolderTree(source.string(), inside.string(), true));
    EXPECT_EQ(Read(inside / "textures" / "bark.png"), "png");
    EXPECT_FALSE(fs::exists(inside / "copy"));
}

TEST_F(Folders, DeleteRemovesLinksAsLinksAndNeverFollowsThem) {
    fs::path tree = MakeModelFolder();
    fs::create_symlink(root / "outside", tree / "linked-folder");
    fs::create_symlink(root / "outside" / "secret.txt", tree / "textures" / "linked.txt");
    // A folder without write permission, as a read-only attribute would leave it.
    fs::create_directories(tree / "locked");
    // The file has to be written before the folder loses its write permission.
    Write(tree / "locked" / "x.bin", "x");
    // Read and execute still let the folder be listed and entered, but taking x.bin out of it
    // needs write permission, which the delete has to deal with.
    fs::permissions(tree / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_TRUE(DeleteFolderTree(tree.string()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(Read(root / "outside" / "secret.txt"), "secret");

    // A link given as the tree goes itself; what it points at stays.
    fs::create_symlink(root / "outside", root / "alias");
    EXPECT_TRUE(DeleteFolderTree((root / "alias").string()));
    EXPECT_TRUE(fs::exists(root / "outside" / "secret.txt"));
}

TEST_F(Folders, DeleteTakesTheLongPathPrefixAndRefusesTheRoot) {
    Write(root / "gone" / "a.txt", "a");
    EXPECT_TRUE(DeleteFolderTree("\\\\?\\" + (root / "gone").string()));
    // A missing folder also counts as deleted, as the next call shows, so only this check proves
    // that the prefixed path was understood.
    EXPECT_FALSE(fs::exists(root / "gone"));
    EXPECT_TRUE(DeleteFolderTree((root / "never-there").string()));
    EXPECT_FALSE(DeleteFolderTree("/"));
    // This names the root too, since the parent of "/" is "/" itself; comparing the text with "/"
    // would not catch it.
    EXPECT_FALSE(DeleteFolderTree("/.."));
    EXPECT_FALSE(DeleteFolderTree(""));
    Write(root / "plain.txt", "p");
    EXPECT_FALSE(DeleteFolderTree((root / "plain.txt").string())) << "a file is no folder";
    EXPECT_TRUE(fs::exists(root / "plain.txt"));
}

TEST_F(Folders, ListFilesMatchesPlainFilesWithoutRegardToCase) {
    Write(root / "b.MOD", "");
    Write(root / "a.mod", "");
    Write(root / "c.pre", "");
    // The folder and the dangling link both match *.MOD by name and must still be left out, which
    // makes the count 2.
    fs::create_directories(root / "folder.MOD");
    fs::create_symlink(root / "nowhere", root / "dangling.mod");
    // The old entry shows that the list is replaced, not added to.
    std::vector<std::string> files{"left over"};
    EXPECT_EQ(ListFiles((root / "*.MOD").string(), files), 2);
    // The expected order is sorted: a.mod comes first although b.MOD was written first.
    EXPECT_EQ(files, (std::vector<std::string>{(root / "a.mod").string(), (root / "b.MOD").string()}));

    // "key.*" also finds the file without an extension.
    Write(root / "{K}.glb", "");
    Write(root / "{K}.png", "");
    Write(root / "{K}", "");
    Write(root / "{K}x.png", "");
    // The lower-case pattern finds {K}.glb, {K}.png and {K}. {K}x.png does not count, because the
    // part before the dot has to match as a whole.
    EXPECT_EQ(ListFiles((root / "{k}.*").string(), files), 3);
    // A missing folder gives 0 and also empties the list, which still held three names.
    EXPECT_EQ(ListFiles((root / "missing" / "*.*").string(), files), 0);
    EXPECT_TRUE(files.empty());
}

TEST_F(Folders, FileCanBeOpenedOnlyForReadableFiles) {
    Write(root / "model.glb", "glTF");
    EXPECT_TRUE(FileCanBeOpened((root / "model.glb").string()));
    // On POSIX systems a folder can be opened for reading, so a successful open alone would not be
    // enough to refuse it.
    EXPECT_FALSE(FileCanBeOpened(root.string()));
    EXPECT_FALSE(FileCanBeOpened((root / "none.glb").string()));
    EXPECT_FALSE(FileCanBeOpened(""));
}

} // namespace
