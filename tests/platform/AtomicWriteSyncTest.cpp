// An atomic write syncs the new file's data before the file takes the target's name: otherwise a
// crash after the rename could leave the target empty or half written on the disk. This program
// defines fsync, fdatasync, rename, linkat and open itself; the platform library's calls reach these
// definitions, which record what they see and then forward to the C library's.
#include "platform/FileSystem.h"

#include "tests/support/NoUnnamedFiles.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Call {
    enum Kind { Sync, Place } kind;
    ino_t inode = 0;  // the file synced, or the file that gets the name
    std::string name; // Place: the name it gets
};

struct Recorder {
    bool on = false;
    bool refuseUnnamedFiles = false;
    std::vector<Call> calls;
};

Recorder& Calls() {
    static Recorder recorder;
    return recorder;
}

template <class Function> Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

ino_t InodeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}

ino_t InodeOf(const char* path, bool follow) {
    struct stat st {};
    return (follow ? ::stat(path, &st) : ::lstat(path, &st)) == 0 ? st.st_ino : 0;
}

void RecordSync(int fd) {
    if (Calls().on)
        Calls().calls.push_back({Call::Sync, InodeOf(fd), {}});
}

} // namespace

extern "C" int fsync(int fd) {
    RecordSync(fd);
    return Next<int (*)(int)>("fsync")(fd);
}

extern "C" int fdatasync(int fd) {
    RecordSync(fd);
    return Next<int (*)(int)>("fdatasync")(fd);
}

extern "C" int rename(const char* from, const char* to) {
    if (Calls().on)
        Calls().calls.push_back({Call::Place, InodeOf(from, false), to});
    return Next<int (*)(const char*, const char*)>("rename")(from, to);
}

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    if (Calls().on) {
        const ino_t inode = (flags & AT_EMPTY_PATH) && *from == '\0'
                                ? InodeOf(fromFolder)
                                : InodeOf(from, flags & AT_SYMLINK_FOLLOW);
        Calls().calls.push_back({Call::Place, inode, to});
    }
    return Next<int (*)(int, const char*, int, const char*, int)>("linkat")(fromFolder, from, toFolder, to,
                                                                            flags);
}

extern "C" int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = TestSupport::OpenWithoutUnnamedFiles(Calls().refuseUnnamedFiles, path, flags, args);
    va_end(args);
    return fd;
}

namespace {

TEST(AtomicWriteSync, TheNewFileIsSyncedBeforeItTakesTheTargetsName) {
    struct Case {
        const char* what;
        bool targetExists;
        bool unnamedFiles;
    };
    const Case cases[] = {
        {"a new file", false, true},
        {"replacing a file", true, true},
        {"a new file without unnamed files", false, false},
        {"replacing a file without unnamed files", true, false},
    };
    TestSupport::TempFolder folder("atomic-sync-");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = folder.Path() + "/out" + std::to_string(++n) + ".txt";
        if (c.targetExists) {
            ASSERT_TRUE(Platform::WriteFileAtomically(target, "old contents"));
        }
        Calls().calls.clear();
        Calls().refuseUnnamedFiles = !c.unnamedFiles;
        Calls().on = true;
        std::string error;
        const bool written = Platform::WriteFileAtomically(target, "new contents", &error);
        Calls().on = false;
        Calls().refuseUnnamedFiles = false;
        ASSERT_TRUE(written) << error;
        std::string bytes;
        ASSERT_TRUE(Platform::ReadWholeFile(target, bytes));
        EXPECT_EQ(bytes, "new contents");

        // The call that gave the target its name, and the file it named.
        const std::vector<Call>& calls = Calls().calls;
        std::size_t placed = calls.size();
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i].kind == Call::Place && calls[i].name == target)
                placed = i;
        ASSERT_LT(placed, calls.size()) << "nothing was renamed or linked to the target";
        const ino_t inode = calls[placed].inode;
        ASSERT_NE(inode, 0u);
        EXPECT_EQ(inode, InodeOf(target.c_str(), false)) << "the file placed is the target afterwards";
        bool syncedBefore = false;
        for (std::size_t i = 0; i < placed; ++i)
            syncedBefore = syncedBefore || (calls[i].kind == Call::Sync && calls[i].inode == inode);
        EXPECT_TRUE(syncedBefore) << "the new file was not synced before it took the name";
    }
}

} // namespace
