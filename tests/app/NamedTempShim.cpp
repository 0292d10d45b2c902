// Preloaded into modelmanager by batch_names_test.sh: the file system seems to have no unnamed files
// (open with O_TMPFILE fails), so outputs are written through named temporaries; and with
// KV_SHIM_DIE_AT_SYNC set, a process is killed as it syncs its first output, its temporary complete
// but not yet renamed, as a conversion killed at the worst moment leaves it.
#include "tests/support/NoUnnamedFiles.h"

#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <dlfcn.h>

extern "C" __attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = TestSupport::OpenWithoutUnnamedFiles(true, path, flags, args);
    va_end(args);
    return fd;
}

extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
    if (std::getenv("KV_SHIM_DIE_AT_SYNC"))
        std::raise(SIGKILL);
    static auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    return next(fd);
}
