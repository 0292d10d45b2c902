// The offscreen OpenGL context of the sandbox's pictures: EGL without a surface (Mesa's software
// llvmpipe serves where there is no GPU and no display), a framebuffer of the picture's size, and
// the small helpers the drawing code shares.
#pragma once

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <mutex>
#include <string>

namespace Sandbox {

// One context for the process, made on first use. Drawing takes the lock, makes the context current
// on the calling thread and releases it again, so pictures may be drawn from any one thread at a time.
class COffscreenGl {
public:
    static COffscreenGl& Instance();

    // Makes the context current and holds the lock until the returned guard ends. False (with the
    // reason) when no OpenGL 3.3 context can be had on this machine.
    class Use {
    public:
        explicit Use(COffscreenGl& gl);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        bool Ok(std::string* error) const;

    private:
        COffscreenGl& gl;
        std::unique_lock<std::mutex> lock;
        bool ok = false;
        // The thread's EGL context before (EGLDisplay, EGLContext, EGLSurface).
        void* previousDisplay = nullptr;
        void* previousContext = nullptr;
        void* previousDraw = nullptr;
        void* previousRead = nullptr;
    };

    // A framebuffer of at least width x height with colour and depth, multisampled, bound for drawing.
    // ReadPixels resolves it and reads RGBA rows top to bottom.
    bool BindTarget(int width, int height, std::string* error);
    void ReadPixels(int width, int height, unsigned char* rgba);

private:
    COffscreenGl() = default;
    bool Open(std::string* error);
    void FreeTarget();

    std::mutex mutex;
    bool opened = false;
    std::string openError;
    void* display = nullptr;
    void* context = nullptr;
    int targetWidth = 0, targetHeight = 0;
    GLuint sampledFrame = 0, sampledColour = 0, sampledDepth = 0;
    GLuint resolveFrame = 0, resolveColour = 0;
};

// Compiles and links a program; the GL error log goes into `error`.
GLuint BuildGlProgram(const char* vertexSource, const char* fragmentSource, std::string* error);

} // namespace Sandbox
