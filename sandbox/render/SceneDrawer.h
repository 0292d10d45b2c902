// The view of a scene drawn through OpenGL into whichever framebuffer is bound in the current context:
// the offscreen pictures and a window's live view use the same drawer, one per context.
#pragma once

#include "sandbox/scene/Scene.h"

#include <cstddef>
#include <memory>
#include <string>

namespace Sandbox {

class DrawModelCache;

// Everything that lives in one OpenGL context: the program and its uniform locations, each model's
// buffers and textures (kept from frame to frame), its lists of the scene's instances and committed
// objects (walked again only when the scene's revisions say they changed), the instances' matrices and
// the ground's buffers. It draws the ground, the visible instances and the committed objects
// (highlighted ones tinted), not the overlays. A drawer belongs to one context and is used only where
// that context is current; it may draw one scene after another.
class CSceneDrawer {
public:
    // Reads model files through a cache of its own, or through `models`, which must outlive it.
    CSceneDrawer();
    explicit CSceneDrawer(DrawModelCache& models);
    // Frees no GL objects (the context may be gone): call Release while it is current.
    ~CSceneDrawer();
    CSceneDrawer(const CSceneDrawer&) = delete;
    CSceneDrawer& operator=(const CSceneDrawer&) = delete;

    // Clears the bound framebuffer and draws the view of the scene's camera at width x height (it sets
    // the viewport). Needs the context current. False, drawing nothing, when the sizes are not
    // positive or the program cannot be built, with the reason. A model whose file cannot be read is
    // left out of the frame and counted in the stats.
    bool Draw(const Scene& scene, int width, int height, std::string* error = nullptr);
    // Frees every GL object; needs the context current. The next Draw starts afresh.
    void Release();

    // How far, in pixels, a level of detail may deviate from the model where it is drawn. Pictures keep
    // kPictureTolerance; a live view may allow more, and draws fewer triangles. A value that is not a
    // positive number sets kPictureTolerance.
    static constexpr double kPictureTolerance = 0.5;
    void SetPixelTolerance(double pixels);
    double PixelTolerance() const;

    // Counters for benchmarks and tests.
    struct Stats {
        std::size_t uploads = 0;      // models uploaded so far
        std::size_t groundBuilds = 0; // sets of ground triangles built so far
        std::size_t walks = 0;        // walks over the scene's instances or its committed objects so far
        // In the last frame, instances and committed objects:
        std::size_t drawn = 0;
        std::size_t culled = 0;     // outside the view, or smaller than a pixel
        std::size_t visited = 0;    // looked at one by one: those in the parts of the grid the view meets
        std::size_t unreadable = 0; // left out because their model file cannot be read
        std::size_t fileChecks = 0; // model files looked at on disk
        std::size_t triangles = 0;  // drawn, before back faces are skipped (the ground's not counted)
        std::string problem;        // why the first unreadable model cannot be read
    };
    const Stats& LastStats() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace Sandbox
