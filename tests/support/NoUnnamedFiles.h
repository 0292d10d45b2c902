// The body of an interposed open(2) for tests that take unnamed files (O_TMPFILE) away, so that
// atomic writes go through named temporaries: an O_TMPFILE open fails as on a file system without
// them, every other open goes on to the C library's.
#pragma once

#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

namespace TestSupport {

// `args` holds open's optional mode; call from `open(path, flags, ...)` with its va_list.
inline int OpenWithoutUnnamedFiles(bool refuseUnnamed, const char* path, int flags, va_list args) {
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)
        mode = static_cast<mode_t>(va_arg(args, int));
    if (refuseUnnamed && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    static auto next = reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, "open"));
    return next(path, flags, mode);
}

} // namespace TestSupport
