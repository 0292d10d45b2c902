// EGL surfaceless context on Mesa, and the multisampled framebuffer pictures are drawn into.
#include "sandbox/render/GlContext.h"

#include "platform/Text.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Sandbox {
namespace {

// Returns false so that a check can report and leave in one statement; a null `error` is allowed.
bool Fail(std::string* error, const std::string& what) {
    if (error)
        *error = what;
    return false;
}

// Under an address-space limit (ulimit -v) the software driver has to be told to stay small: by
// default it starts a drawing thread per core, each reserving a stack, and the allocator gives
// every thread an arena of its own that reserves 64 MB. Measured with llvmpipe on LLVM 15: about
// 270 MB for the driver with one thread, 8 to 16 MB more per thread, 54 MB more per arena; 15
// threads and free arenas need 2.5 GB. Without a limit nothing is bounded: fewer threads draw
// slower (4 instead of 15 take 1.5 times as long for a picture of 1000 models).
constexpr std::size_t kMegabyte = 1024 * 1024;
// What the driver maps with its first context and shader, with some margin.
constexpr std::size_t kDriverAddressSpace = 288 * kMegabyte;
// A drawing thread for every 128 MB of the limit (four in 512 MB), and an arena for every 512 MB.
constexpr std::size_t kSpacePerThread = 128 * kMegabyte;
constexpr std::size_t kSpacePerArena = 512 * kMegabyte;
constexpr std::size_t kMostArenas = 8;

// The soft address-space limit; 0 when there is none.
std::size_t AddressSpaceLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return static_cast<std::size_t>(limit.rlim_cur);
}

// The address space the process has mapped now.
std::size_t AddressSpaceInUse() {
    std::size_t pages = 0;
    if (std::FILE* file = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(file, "%zu", &pages) != 1)
            pages = 0;
        std::fclose(file);
    }
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Bounds the driver's threads and the allocator's arenas by the limit, unless the user chose them
// (LP_NUM_THREADS, MALLOC_ARENA_MAX: the allocator reads its variable at start). Done when this
// library is loaded, for the programs that link it before main: before their threads make arenas
// of their own, and while no other thread reads the environment.
void BoundDriverByAddressSpace() {
    const std::size_t limit = AddressSpaceLimit();
    if (limit == 0)
        return;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    if (!std::getenv("LP_NUM_THREADS"))
        ::setenv("LP_NUM_THREADS",
                 std::to_string(std::clamp<std::size_t>(limit / kSpacePerThread, 1, cores)).c_str(), 0);
    if (!std::getenv("MALLOC_ARENA_MAX"))
        ::mallopt(M_ARENA_MAX,
                  static_cast<int>(std::clamp<std::size_t>(limit / kSpacePerArena, 1, kMostArenas)));
}

[[maybe_unused]] const bool driverBounded = (BoundDriverByAddressSpace(), true);

// Four samples smooth the edges of thin parts (poles, branches) at the cost of one resolve per picture.
constexpr int kSamples = 4;

} // namespace

// One context serves the whole process and is shared through the Use guard. The object is made on
// the first call, but EGL is not touched until the first Use.
COffscreenGl& COffscreenGl::Instance() {
    static COffscreenGl gl;
    return gl;
}

bool COffscreenGl::Open(std::string* error) {
    if (opened)
        return context ? true : Fail(error, openError);
    opened = true;
    openError = "no OpenGL context: ";
    // Short of address space the driver crashes or hangs inside its first shader compile.
    if (const std::size_t limit = AddressSpaceLimit(); limit) {
        const std::size_t used = AddressSpaceInUse();
        if (used + kDriverAddressSpace > limit) {
            openError += Platform::FormatText(
                "the address-space limit of %zu MB leaves %zu MB, and the OpenGL driver needs about %zu MB",
                limit / kMegabyte, limit > used ? (limit - used) / kMegabyte : 0,
                kDriverAddressSpace / kMegabyte);
            return Fail(error, openError);
        }
    }
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        openError += "EGL has no platform displays (is Mesa's libegl-mesa0 installed?)";
        return Fail(error, openError);
    }
    EGLDisplay eglDisplay = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (eglDisplay == EGL_NO_DISPLAY || !eglInitialize(eglDisplay, &major, &minor)) {
        openError += Platform::FormatText("EGL surfaceless display failed (error 0x%X)", eglGetError());
        return Fail(error, openError);
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        openError += "EGL does not offer desktop OpenGL";
        return Fail(error, openError);
    }
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    eglChooseConfig(eglDisplay, configAttributes, &config, 1, &configs);
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        3,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        3,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    EGLContext eglContext = eglCreateContext(eglDisplay, configs > 0 ? config : EGL_NO_CONFIG_KHR,
                                             EGL_NO_CONTEXT, contextAttributes);
    if (eglContext == EGL_NO_CONTEXT) {
        openError += Platform::FormatText("no OpenGL 3.3 core context (EGL error 0x%X)", eglGetError());
        eglTerminate(eglDisplay);
        return Fail(error, openError);
    }
    display = eglDisplay;
    context = eglContext;
    return true;
}

// A window's context may be current on the thread (a live view drawn through EGL): it is current
// again once the picture is drawn.
COffscreenGl::Use::Use(COffscreenGl& gl) : gl(gl), lock(gl.mutex) {
    previousDisplay = eglGetCurrentDisplay();
    previousContext = eglGetCurrentContext();
    previousDraw = eglGetCurrentSurface(EGL_DRAW);
    previousRead = eglGetCurrentSurface(EGL_READ);
    ok = gl.Open(nullptr) && eglMakeCurrent(gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, gl.context);
}

COffscreenGl::Use::~Use() {
    if (!ok)
        return;
    if (previousContext != EGL_NO_CONTEXT)
        eglMakeCurrent(previousDisplay, previousDraw, previousRead, previousContext);
    else
        eglMakeCurrent(gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool COffscreenGl::Use::Ok(std::string* error) const {
    if (ok)
        return true;
    // `openError` holds its opening words even after a success, so the context decides: if it
    // exists, only making it current can have failed.
    return Fail(error, gl.openError.empty() || gl.context ? "the OpenGL context cannot be made current"
                                                          : gl.openError);
}

// Needs the context to be current. The five objects are created together, so one name stands for
// all of them, and zeroing the names makes a second call do nothing.
void COffscreenGl::FreeTarget() {
    if (sampledFrame) {
        glDeleteFramebuffers(1, &sampledFrame);
        glDeleteRenderbuffers(1, &sampledColour);
        glDeleteRenderbuffers(1, &sampledDepth);
        glDeleteFramebuffers(1, &resolveFrame);
        glDeleteRenderbuffers(1, &resolveColour);
    }
    sampledFrame = sampledColour = sampledDepth = resolveFrame = resolveColour = 0;
    targetWidth = targetHeight = 0;
}

// Keeps the framebuffers between pictures of the same size and rebuilds them when the size
// changes. Nothing is cleared here, so a reused target still holds the previous picture.
bool COffscreenGl::BindTarget(int width, int height, std::string* error) {
    if (width != targetWidth || height != targetHeight) {
        FreeTarget();
        glGenFramebuffers(1, &sampledFrame);
        glGenRenderbuffers(1, &sampledColour);
        glGenRenderbuffers(1, &sampledDepth);
        glBindRenderbuffer(GL_RENDERBUFFER, sampledColour);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, kSamples, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, sampledDepth);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, kSamples, GL_DEPTH_COMPONENT24, width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, sampledFrame);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, sampledColour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, sampledDepth);
        const bool sampledOk = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // Multisampled pixels cannot be read back directly, so a second framebuffer with one
        // sample per pixel receives the result. It has no depth buffer because only colour is
        // copied.
        glGenFramebuffers(1, &resolveFrame);
        glGenRenderbuffers(1, &resolveColour);
        glBindRenderbuffer(GL_RENDERBUFFER, resolveColour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, resolveFrame);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveColour);
        const bool resolveOk = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // Judged after both are built, so that FreeTarget removes the whole set at once.
        if (!sampledOk || !resolveOk) {
            FreeTarget();
            return Fail(error, Platform::FormatText("no OpenGL framebuffer of %d x %d", width, height));
        }
        // Recorded only for a complete target; after a failure the size stays 0 x 0 and the next
        // call starts afresh.
        targetWidth = width;
        targetHeight = height;
    }
    // Building the target leaves the resolve framebuffer bound, so the one to draw into is bound
    // again for both paths.
    glBindFramebuffer(GL_FRAMEBUFFER, sampledFrame);
    glViewport(0, 0, width, height);
    return true;
}

// Expects the size last given to BindTarget and room for width * height * 4 bytes in `rgba`. It
// leaves the resolve framebuffer bound, so BindTarget must come before any further drawing.
void COffscreenGl::ReadPixels(int width, int height, unsigned char* rgba) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, sampledFrame);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFrame);
    // This copy merges the samples of each pixel into one. Both rectangles have the same size
    // because a multisampled source cannot be scaled.
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, resolveFrame);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    std::vector<unsigned char> flipped(row * height);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
    // OpenGL's rows run bottom to top; pictures run top to bottom.
    for (int y = 0; y < height; ++y)
        std::copy_n(&flipped[(static_cast<std::size_t>(height) - 1 - y) * row], row, rgba + y * row);
}

namespace {

// Shaders and programs report alike: a status, and a log that says why.
template <class Status, class Log, class Delete>
bool Check(GLuint object, GLenum status, Status getStatus, Log getLog, Delete remove, const char* what,
           std::string* error) {
    // On failure the object is deleted here, so the caller must not use its name again. The log is
    // fetched before that and is cut off at the buffer's size.
    GLint ok = 0;
    getStatus(object, status, &ok);
    if (ok)
        return true;
    char log[1024] = {};
    getLog(object, sizeof log, nullptr, log);
    remove(object);
    return Fail(error, std::string(what) + log);
}

} // namespace

// Needs a current context. Returns a program that the caller owns, or 0 with the reason in
// `error`.
GLuint BuildGlProgram(const char* vertexSource, const char* fragmentSource, std::string* error) {
    auto compile = [&](GLenum kind, const char* source) -> GLuint {
        GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        return Check(shader, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog, glDeleteShader,
                     "shader does not compile: ", error)
                   ? shader
                   : 0;
    };
    GLuint vertex = compile(GL_VERTEX_SHADER, vertexSource);
    // Skipped when the vertex shader failed, so that its message is the one reported.
    GLuint fragment = vertex ? compile(GL_FRAGMENT_SHADER, fragmentSource) : 0;
    if (!fragment) {
        // Harmless when the vertex shader is the one that failed, as OpenGL ignores the name 0.
        glDeleteShader(vertex);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // The shaders are still attached, so this only marks them; they go away together with the
    // program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    return Check(program, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog, glDeleteProgram,
                 "shader program does not link: ", error)
               ? program
               : 0;
}

} // namespace Sandbox
