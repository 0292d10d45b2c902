// The OpenGL drawing of view and model pictures. Coordinates are taken relative to the eye in double
// before they become floats, so scenes far from the origin (absolute map coordinates) draw without
// jitter. Cost: one upload per model file, one draw call per material part per instance.
#include "sandbox/render/ViewPicture.h"

#include "sandbox/render/DrawModel.h"
#include "sandbox/render/GlContext.h"
#include "sandbox/render/TextRaster.h"
#include "sandbox/scene/Render.h"

#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace Sandbox {
namespace {

// Draws a scene, a single model or a sheet of models into an RGBA image, and optionally saves it.
// DrawViewPicture does the main work: it loads the models, picks a detail level for each and
// builds the ground on the CPU, then takes the GL context, draws ground and models, and reads the
// pixels back. Overlay lines and window canvases are painted on that image afterwards, without GL.
// DrawModelPicture builds a small scene around one model and passes it to DrawViewPicture, and
// DrawContactSheet calls DrawModelPicture for each cell. The model cache and the CDrawer with its
// uploads are shared by the whole process, and CDrawer may be used only while the context is held.
bool Fail(std::string* error, const std::string& what) {
    if (error)
        *error = what;
    return false;
}

// The two attribute locations must match those set in Attributes. `relative` is handed on because
// the fragment shader derives the normal, the fog distance and the ground position from it.
const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texcoord;
uniform mat4 model;          // model space to eye-relative world space
uniform mat4 viewProjection; // eye-relative world space to clip space
out vec3 relative;
out vec2 uv;
void main() {
    vec4 world = model * vec4(position, 1.0);
    relative = world.xyz;
    uv = texcoord;
    gl_Position = viewProjection * world;
}
)";

// The normal comes from screen derivatives of the position, so vertices carry none and shading is
// flat; it is turned towards the eye because winding cannot be relied on. Ground lines use the
// distance to the nearest multiple of 10 in pixels: at x = 20.3 the cell is 2.03, 0.03 from a
// line, and if a pixel spans 0.05 cells that is 0.6 pixels, giving a factor of 0.944. Fog starts
// at 0.35 of the range and stops at 0.55: with a range of 3000 it begins at 1050 and is full at
// 2700.
const char* kFragmentShader = R"(#version 330 core
in vec3 relative;
in vec2 uv;
uniform vec4 diffuse;
uniform sampler2D picture;
uniform int textured;
uniform int groundMode;
uniform vec3 eyeAbsolute;   // eye position, for heights and ground lines
uniform vec2 heightRange;   // lowest and highest ground
uniform vec3 light;         // towards the light
uniform vec4 tint;          // colour and amount mixed over the material
uniform vec3 sky;
uniform float fogRange;
out vec4 colour;

vec3 GroundColour(float height) {
    float f = heightRange.y > heightRange.x ? clamp((height - heightRange.x) / (heightRange.y - heightRange.x), 0.0, 1.0) : 0.0;
    vec3 low = vec3(0.47, 0.60, 0.36), middle = vec3(0.62, 0.62, 0.38), high = vec3(0.74, 0.66, 0.50);
    return f < 0.5 ? mix(low, middle, f * 2.0) : mix(middle, high, f * 2.0 - 1.0);
}

void main() {
    vec3 normal = normalize(cross(dFdx(relative), dFdy(relative)));
    if (dot(normal, -relative) < 0.0)
        normal = -normal;
    vec3 base;
    if (groundMode == 1) {
        vec3 absolute = relative + eyeAbsolute;
        base = GroundColour(absolute.z);
        // Lines every 10 metres, one pixel wide whatever the distance.
        vec2 cell = absolute.xy / 10.0;
        vec2 distance = abs(fract(cell - 0.5) - 0.5) / max(fwidth(cell), vec2(1e-6));
        base *= mix(0.86, 1.0, clamp(min(distance.x, distance.y), 0.0, 1.0));
    } else if (textured == 1) {
        base = texture(picture, uv).rgb;
    } else {
        base = diffuse.rgb;
    }
    base = mix(base, tint.rgb, tint.a);
    float shade = 0.42 + 0.58 * max(dot(normal, light), 0.0);
    vec3 lit = base * shade;
    float fog = clamp((length(relative) - 0.35 * fogRange) / fogRange, 0.0, 0.55);
    colour = vec4(mix(lit, sky, fog), 1.0);
}
)";

// Serves both as clear colour and as fog colour, so distant ground fades towards the background
// instead of ending in a hard edge.
const float kSky[3] = {0.70f, 0.81f, 0.91f};
const std::uint8_t kHighlightTint[3] = {255, 120, 40};

struct GpuModel {
    // Held so that the source model outlives its upload: Draw reads parts and levels from it, and
    // its address is the key in `uploaded`, which must not be reused by another model meanwhile.
    std::shared_ptr<const DrawModel> model;
    GLuint vertexArray = 0, buffer = 0, indexBuffer = 0;
    // In the order of the model's images, so that a part's image number indexes it directly.
    std::vector<GLuint> textures;
};

// Everything that lives in the context: the program, the uploaded models and the ground's buffer.
class CDrawer {
public:
    static CDrawer& Instance() {
        static CDrawer drawer;
        return drawer;
    }

    // A non-zero program marks the setup as done, so later pictures return at once. After a failed
    // build it stays 0, and the next picture tries again. The context must be current.
    bool Prepare(std::string* error) {
        if (program)
            return true;
        program = BuildGlProgram(kVertexShader, kFragmentShader, error);
        if (!program)
            return false;
        // A name the shader compiler has dropped gets location -1, which the glUniform calls
        // ignore.
        for (const char* name : {"model", "viewProjection", "diffuse", "picture", "textured", "groundMode",
                                 "eyeAbsolute", "heightRange", "light", "tint", "sky", "fogRange"})
            uniforms[name] = glGetUniformLocation(program, name);
        glGenVertexArrays(1, &groundArray);
        glGenBuffers(1, &groundBuffer);
        // The vertex array records the buffer that is bound when the attribute pointers are set,
        // so both binds must come before Attributes. DrawGround later refills this same buffer and
        // need not set the pointers again.
        glBindVertexArray(groundArray);
        glBindBuffer(GL_ARRAY_BUFFER, groundBuffer);
        Attributes();
        return true;
    }

    // Returns the model's GL objects, creating them on first sight. The pointer stays valid while
    // other models are added, because map nodes do not move, but not past a FreeModels, which a
    // later Upload may trigger. Draw with it before uploading the next model.
    const GpuModel* Upload(const std::shared_ptr<const DrawModel>& model) {
        auto it = uploaded.find(model.get());
        if (it != uploaded.end() && it->second.model == model)
            return &it->second;
        // Models replaced in the cache leave their buffers behind; past a bound the uploads start over.
        if (uploaded.size() >= 128)
            FreeModels();
        GpuModel gpu;
        gpu.model = model;
        glGenVertexArrays(1, &gpu.vertexArray);
        glGenBuffers(1, &gpu.buffer);
        glGenBuffers(1, &gpu.indexBuffer);
        glBindVertexArray(gpu.vertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, gpu.buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(model->vertices.size() * sizeof(DrawVertex)),
                     model->vertices.data(), GL_STATIC_DRAW);
        // The index buffer binding is part of the vertex array's state, so it is made while that
        // array is bound; Draw then needs to bind just the array.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(model->indices.size() * sizeof(std::uint32_t)),
                     model->indices.data(), GL_STATIC_DRAW);
        Attributes();
        for (const Platform::Image& image : model->images) {
            GLuint texture = 0;
            glGenTextures(1, &texture);
            glBindTexture(GL_TEXTURE_2D, texture);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         image.pixels.data());
            glGenerateMipmap(GL_TEXTURE_2D);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
            gpu.textures.push_back(texture);
        }
        return &(uploaded[model.get()] = std::move(gpu));
    }

    // Clears the target and sets what stays the same for the whole picture. BindTarget must have
    // run before, since the clear goes to the framebuffer bound at that moment.
    void Begin(const Eigen::Matrix4f& viewProjection, const Eigen::Vector3d& eye, double lowest,
               double highest, double fogRange) {
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_MULTISAMPLE);
        glDisable(GL_CULL_FACE); // the models' faces are not reliably wound
        glClearColor(kSky[0], kSky[1], kSky[2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Uniform calls act on the program in use, so this has to come before them.
        glUseProgram(program);
        // Eigen stores matrices by column unless told otherwise, as OpenGL expects, hence no
        // transpose here or in Draw.
        glUniformMatrix4fv(uniforms["viewProjection"], 1, GL_FALSE, viewProjection.data());
        glUniform3f(uniforms["eyeAbsolute"], static_cast<float>(eye.x()), static_cast<float>(eye.y()),
                    static_cast<float>(eye.z()));
        glUniform2f(uniforms["heightRange"], static_cast<float>(lowest), static_cast<float>(highest));
        const Eigen::Vector3f light = Eigen::Vector3f(-0.45f, -0.6f, 0.75f).normalized();
        glUniform3f(uniforms["light"], light.x(), light.y(), light.z());
        glUniform3f(uniforms["sky"], kSky[0], kSky[1], kSky[2]);
        glUniform1f(uniforms["fogRange"], static_cast<float>(fogRange));
        glUniform1i(uniforms["picture"], 0);
        glActiveTexture(GL_TEXTURE0);
    }

    // level 0 is the model itself, level k its levels[k - 1].
    void Draw(const GpuModel& gpu, const Eigen::Matrix4f& model, int level, const std::uint8_t* tint,
              float amount) {
        // Uniforms keep their values between draws, so each call sets the mode and the tint again;
        // otherwise a model would inherit the ground mode or the previous model's highlight.
        // Without a tint the amount is 0, which leaves the material colour as it is.
        glUniformMatrix4fv(uniforms["model"], 1, GL_FALSE, model.data());
        glUniform1i(uniforms["groundMode"], 0);
        glUniform4f(uniforms["tint"], tint ? tint[0] / 255.0f : 0, tint ? tint[1] / 255.0f : 0,
                    tint ? tint[2] / 255.0f : 0, tint ? amount : 0.0f);
        glBindVertexArray(gpu.vertexArray);
        const DrawModel& drawn = *gpu.model;
        for (std::size_t p = 0; p < drawn.parts.size(); ++p) {
            const DrawPart& part = drawn.parts[p];
            // A level's ranges run parallel to the parts, and all levels index into the one
            // uploaded index buffer, so changing level changes just the range. Materials stay
            // those of the part.
            const DrawRange range = level > 0 ? drawn.levels[static_cast<std::size_t>(level - 1)].ranges[p]
                                              : DrawRange{part.firstIndex, part.indexCount};
            glUniform4f(uniforms["diffuse"], part.diffuse[0], part.diffuse[1], part.diffuse[2],
                        part.diffuse[3]);
            glUniform1i(uniforms["textured"], part.image >= 0 ? 1 : 0);
            if (part.image >= 0)
                glBindTexture(GL_TEXTURE_2D, gpu.textures[static_cast<std::size_t>(part.image)]);
            // With an index buffer bound, the last argument is a byte offset into it and not an
            // address: firstIndex 300 becomes 1200.
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(range.indexCount), GL_UNSIGNED_INT,
                           reinterpret_cast<void*>(range.firstIndex * sizeof(std::uint32_t)));
        }
    }

    // Triangles of eye-relative ground positions.
    void DrawGround(const std::vector<DrawVertex>& vertices) {
        // The ground depends on the eye, so its vertices are sent anew for each picture.
        glBindVertexArray(groundArray);
        glBindBuffer(GL_ARRAY_BUFFER, groundBuffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(DrawVertex)),
                     vertices.data(), GL_STREAM_DRAW);
        // The vertices are already relative to the eye, so no model transform is needed.
        const Eigen::Matrix4f identity = Eigen::Matrix4f::Identity();
        glUniformMatrix4fv(uniforms["model"], 1, GL_FALSE, identity.data());
        glUniform1i(uniforms["groundMode"], 1);
        glUniform4f(uniforms["tint"], 0, 0, 0, 0);
        // Pulled back a little so that a model standing on the ground shows its foot, not a flicker.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.0f, 4.0f);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
        // Switched off before the models follow; with the same offset on both, the ground would no
        // longer lie behind them.
        glDisable(GL_POLYGON_OFFSET_FILL);
    }

private:
    // Describes the DrawVertex layout to the bound vertex array. It reads the current
    // GL_ARRAY_BUFFER binding, so the caller binds the array and then the buffer first.
    static void Attributes() {
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(DrawVertex),
                              reinterpret_cast<void*>(offsetof(DrawVertex, position)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(DrawVertex),
                              reinterpret_cast<void*>(offsetof(DrawVertex, texcoord)));
    }

    // Deletes GL objects, so the context must be current. Clearing the map also drops the
    // references that kept the models alive.
    void FreeModels() {
        for (auto& [key, gpu] : uploaded) {
            glDeleteVertexArrays(1, &gpu.vertexArray);
            glDeleteBuffers(1, &gpu.buffer);
            glDeleteBuffers(1, &gpu.indexBuffer);
            if (!gpu.textures.empty())
                glDeleteTextures(static_cast<GLsizei>(gpu.textures.size()), gpu.textures.data());
        }
        uploaded.clear();
    }

    GLuint program = 0;
    std::map<std::string, GLint> uniforms;
    GLuint groundArray = 0, groundBuffer = 0;
    // Keyed by address; each entry's own shared pointer keeps that address taken.
    std::map<const DrawModel*, GpuModel> uploaded;
};

// One cache for the process, so the model that DrawModelPicture loads for its bounds is asked for
// from the same cache when DrawViewPicture loads that path again.
DrawModelCache& Models() {
    static DrawModelCache cache;
    return cache;
}

struct ViewSetup {
    Camera camera;
    int width = 0, height = 0;
};

// Rotation and projection only: the eye's position is left out because Relative and AddQuad have
// already subtracted it. Adding a translation here would apply it twice.
Eigen::Matrix4f ViewProjection(const ViewSetup& setup) {
    const ViewFrame frame(setup.camera, setup.width, setup.height);
    Eigen::Matrix4d view = Eigen::Matrix4d::Identity();
    view.block<1, 3>(0, 0) = frame.Right().transpose();
    view.block<1, 3>(1, 0) = frame.Up().transpose();
    // OpenGL's view space looks down its negative z axis, so the third row is the reversed forward
    // direction.
    view.block<1, 3>(2, 0) = -frame.Forward().transpose();
    const double n = setup.camera.nearClip, f = setup.camera.farClip;
    // Dividing by 360 instead of 180 halves the angle while converting it to radians: 60 degrees
    // gives 1 / tan(30 degrees) = 1.732.
    const double t = 1.0 / std::tan(setup.camera.fovYDegrees * std::numbers::pi / 360.0);
    const double aspect = static_cast<double>(setup.width) / setup.height;
    Eigen::Matrix4d projection = Eigen::Matrix4d::Zero();
    projection(0, 0) = t / aspect;
    projection(1, 1) = t;
    // These two terms, with w = -z, map the near plane to -1 and the far plane to 1. At z = -n the
    // sum is -n over w = n, which is -1; at z = -f it is f over f.
    projection(2, 2) = (f + n) / (n - f);
    projection(2, 3) = 2.0 * f * n / (n - f);
    projection(3, 2) = -1.0;
    return (projection * view).cast<float>();
}

Eigen::Matrix4f Relative(const Eigen::Matrix4d& matrix, const Eigen::Vector3d& eye) {
    Eigen::Matrix4d shifted = matrix;
    shifted.block<3, 1>(0, 3) -= eye;
    return shifted.cast<float>();
}

// Corners run around the quad; the two triangles share the diagonal from corner 0 to corner 2. The
// texture coordinates are zero because the ground is coloured by height.
void AddQuad(std::vector<DrawVertex>& out, const Eigen::Vector3d corners[4], const Eigen::Vector3d& eye) {
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int i : order) {
        const Eigen::Vector3d p = corners[i] - eye;
        out.push_back(DrawVertex{
            {static_cast<float>(p.x()), static_cast<float>(p.y()), static_cast<float>(p.z())}, {0.0f, 0.0f}});
    }
}

// The ground as triangles around the eye: the height field's cells (at most 256 x 256 of them, sampled
// through the scene's own heights) and the flat ground around it as four quads that leave its box out.
std::vector<DrawVertex> GroundTriangles(const Scene& scene, const Eigen::Vector3d& eye, double reach) {
    Eigen::AlignedBox3d grid;
    double lowest = 0, highest = 0;
    scene.GroundShape(grid, lowest, highest);
    std::vector<DrawVertex> out;
    const double x0 = eye.x() - reach, x1 = eye.x() + reach, y0 = eye.y() - reach, y1 = eye.y() + reach;
    // Without a height field the ground is a single square at the height below the eye.
    if (grid.isEmpty()) {
        const double h = scene.GroundHeightAt(eye.x(), eye.y());
        const Eigen::Vector3d quad[4] = {{x0, y0, h}, {x1, y0, h}, {x1, y1, h}, {x0, y1, h}};
        AddQuad(out, quad, eye);
        return out;
    }
    const Eigen::Vector3d low = grid.min(), high = grid.max();
    // One sample just beyond the low corner stands for the whole surroundings, which relies on the
    // ground being level outside the box.
    const double outside = scene.GroundHeightAt(low.x() - 1.0, low.y() - 1.0);
    const double gx0 = low.x(), gx1 = high.x(), gy0 = low.y(), gy1 = high.y();
    // The first two strips span the full width below and above the box in y, and the other two
    // fill just the gaps beside it, so the four do not overlap. With x and y from -100 to 100 and
    // a box from -10 to 10, the first covers y -100..-10 and the third covers x -100..-10 with y
    // -10..10.
    const Eigen::Vector3d ring[4][4] = {
        {{x0, y0, outside}, {x1, y0, outside}, {x1, gy0, outside}, {x0, gy0, outside}},
        {{x0, gy1, outside}, {x1, gy1, outside}, {x1, y1, outside}, {x0, y1, outside}},
        {{x0, gy0, outside}, {gx0, gy0, outside}, {gx0, gy1, outside}, {x0, gy1, outside}},
        {{gx1, gy0, outside}, {x1, gy0, outside}, {x1, gy1, outside}, {gx1, gy1, outside}}};
    for (const auto& quad : ring)
        AddQuad(out, quad, eye);
    // The cell count is fixed, so the cell size follows the box: 1024 metres across gives cells of
    // 4 metres.
    constexpr int kCells = 256;
    const double sx = (gx1 - gx0) / kCells, sy = (gy1 - gy0) / kCells;
    // 256 cells need 257 corners a side, 66049 heights in all. Each is sampled once and shared by
    // the cells that touch it, which saves lookups and keeps neighbouring cells joined without
    // cracks.
    std::vector<double> heights(static_cast<std::size_t>(kCells + 1) * (kCells + 1));
    for (int j = 0; j <= kCells; ++j)
        for (int i = 0; i <= kCells; ++i)
            heights[static_cast<std::size_t>(j) * (kCells + 1) + i] =
                scene.GroundHeightAt(gx0 + i * sx, gy0 + j * sy);
    auto corner = [&](int i, int j) {
        return Eigen::Vector3d(gx0 + i * sx, gy0 + j * sy,
                               heights[static_cast<std::size_t>(j) * (kCells + 1) + i]);
    };
    // Two triangles per cell make 256 * 256 * 6 = 393216 vertices, so the room is reserved at
    // once.
    out.reserve(out.size() + static_cast<std::size_t>(kCells) * kCells * 6);
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i) {
            const Eigen::Vector3d quad[4] = {corner(i, j), corner(i + 1, j), corner(i + 1, j + 1),
                                             corner(i, j + 1)};
            AddQuad(out, quad, eye);
        }
    return out;
}

// Which instances are drawn and how finely: an instance whose bounding sphere lies outside the view is
// left out, and one seen small is drawn from the coarsest level whose deviation from the model stays
// under half a pixel on the picture, so the picture looks the same and the cost follows the pixels.
class CDetailChooser {
public:
    // Prepares the four side planes of the view, which all pass through the eye. Their normals
    // point outwards: a point on the right edge, forward + tanHalfX * right, gives exactly 0
    // against sides[0]. They are normalised so that a dot product is a distance that Level can
    // compare with a radius.
    explicit CDetailChooser(const ViewSetup& setup) : camera(setup.camera), height(setup.height) {
        const ViewFrame frame(setup.camera, setup.width, setup.height);
        forward = frame.Forward();
        tanHalfY = std::tan(setup.camera.fovYDegrees * std::numbers::pi / 360.0);
        const double tanHalfX = tanHalfY * setup.width / setup.height;
        sides[0] = (frame.Right() - tanHalfX * forward).normalized();
        sides[1] = (-frame.Right() - tanHalfX * forward).normalized();
        sides[2] = (frame.Up() - tanHalfY * forward).normalized();
        sides[3] = (-frame.Up() - tanHalfY * forward).normalized();
    }

    // -1: not in the view.
    int Level(const DrawModel& model, const Eigen::Matrix4d& matrix) const {
        // A model with empty bounds is left out of the picture.
        if (model.bounds.isEmpty())
            return -1;
        const Eigen::Matrix3d linear = matrix.topLeftCorner<3, 3>();
        // The longest transformed axis stands for the instance's scale, so a model stretched by 1,
        // 2 and 3 counts as enlarged 3 times, both for its sphere and for the deviation of its
        // levels.
        const double scale = linear.colwise().norm().maxCoeff();
        const Eigen::Vector3d centre = linear * model.bounds.center() + matrix.topRightCorner<3, 1>();
        const double radius = 0.5 * model.bounds.diagonal().norm() * scale;
        const Eigen::Vector3d v = centre - camera.eye;
        const double depth = v.dot(forward);
        // The sphere is dropped when it lies wholly before the near plane or wholly beyond the far
        // one.
        if (depth + radius < camera.nearClip || depth - radius > camera.farClip)
            return -1;
        for (const Eigen::Vector3d& side : sides)
            if (v.dot(side) > radius)
                return -1;
        // The sphere's nearest point decides the detail, as that is where a deviation shows
        // largest. The clamp keeps the divisor positive when the eye is inside the sphere.
        const double nearest = std::max(depth - radius, camera.nearClip);
        // For a height of 1080, a field of view of 60 degrees and a nearest depth of 100, this is
        // about 9.35 pixels per metre. A level with error 0.05 then deviates by 0.47 pixels and is
        // accepted, while one with 0.06 deviates by 0.56 and is not.
        const double pixelsPerMetre = height / (2.0 * tanHalfY * nearest);
        int level = 0;
        // The last level that passes wins, so this counts on the levels being stored from fine to
        // coarse. If none passes, 0 selects the full model.
        for (std::size_t k = 0; k < model.levels.size(); ++k)
            if (model.levels[k].error * scale * pixelsPerMetre <= 0.5)
                level = static_cast<int>(k + 1);
        return level;
    }

private:
    Camera camera;
    int height;
    Eigen::Vector3d forward;
    double tanHalfY;
    Eigen::Vector3d sides[4];
};

bool CheckSize(int width, int height, std::string* error) {
    if (width < 1 || height < 1 || width > kMaxViewSide || height > kMaxViewSide)
        return Fail(error, Platform::FormatText("picture size %d x %d is not between 1 and %d", width, height,
                                                kMaxViewSide));
    return true;
}

// The format follows the path's extension; GIF and unknown extensions are written as PNG under the
// path as given.
bool Save(const Platform::Image& image, const std::string& path, std::string* error) {
    Platform::PictureFormat format = Platform::PictureFormatFromPath(path);
    if (format == Platform::PictureFormat::Unknown || format == Platform::PictureFormat::Gif)
        format = Platform::PictureFormat::Png;
    return Platform::SavePicture(image, format, path, error);
}

} // namespace

bool DrawViewPicture(const Scene& scene, Platform::Image& image, const ViewPictureOptions& options,
                     std::string* error) {
    ViewSetup setup;
    setup.camera = scene.GetCamera();
    // Zero means "use the scene's own view size".
    setup.width = options.width > 0 ? options.width : scene.ViewWidth();
    setup.height = options.height > 0 ? options.height : scene.ViewHeight();
    // A negative size would have been replaced by the scene's size above, so the raw values go to
    // CheckSize, which refuses them and reports the numbers the caller gave.
    if (options.width < 0 || options.height < 0)
        return CheckSize(options.width, options.height, error);
    if (!CheckSize(setup.width, setup.height, error))
        return false;
    const Eigen::Vector3d eye = setup.camera.eye;

    // Models are read before the context is taken, so a bad file fails without touching GL state.
    struct Item {
        // Keeps the model alive until it is drawn, whatever the cache does in between.
        std::shared_ptr<const DrawModel> model;
        Eigen::Matrix4f matrix;
        int level = 0;
        const std::uint8_t* tint = nullptr;
        float amount = 0.0f;
    };
    const CDetailChooser chooser(setup);
    std::vector<Item> items;
    for (const InstanceInfo& instance : scene.Instances()) {
        // Tested before loading, so a hidden instance costs no file access and cannot make the
        // picture fail.
        if (!instance.visible)
            continue;
        Item item;
        if (!Models().Load(instance.path, item.model, error))
            return false;
        // The chooser takes the absolute matrix and subtracts the eye itself; the relative one is
        // for the GPU alone.
        item.level = chooser.Level(*item.model, instance.matrix);
        item.matrix = Relative(instance.matrix, eye);
        if (item.level >= 0)
            items.push_back(std::move(item));
    }
    for (const CommittedObjectInfo& object : scene.CommittedObjects()) {
        Item item;
        if (!Models().Load(object.path, item.model, error))
            return false;
        item.level = chooser.Level(*item.model, object.matrix);
        if (item.level < 0)
            continue;
        item.matrix = Relative(object.matrix, eye);
        if (object.highlighted) {
            // At 0.55 the tint outweighs the material but lets it show through: a red value of 0.5
            // becomes 0.5 * 0.45 + 1.0 * 0.55 = 0.775.
            item.tint = kHighlightTint;
            item.amount = 0.55f;
        }
        items.push_back(std::move(item));
    }
    Eigen::AlignedBox3d grid;
    double lowest = 0, highest = 0;
    scene.GroundShape(grid, lowest, highest);
    // Limits the ground's half side even when the far plane lies much further out.
    const double reach = std::min(setup.camera.farClip, 20000.0);
    const std::vector<DrawVertex> ground = GroundTriangles(scene, eye, reach);

    COffscreenGl& gl = COffscreenGl::Instance();
    {
        // Held to the end of this block. The block ends before the overlays, so other threads need
        // not wait for the CPU drawing.
        COffscreenGl::Use use(gl);
        if (!use.Ok(error))
            return false;
        CDrawer& drawer = CDrawer::Instance();
        // The target is bound before Begin, which clears it.
        if (!drawer.Prepare(error) || !gl.BindTarget(setup.width, setup.height, error))
            return false;
        drawer.Begin(ViewProjection(setup), eye, lowest, highest, std::min(reach, 3000.0));
        drawer.DrawGround(ground);
        // Each model is drawn right after its upload, so if a later Upload empties the full store,
        // the draws already issued are unaffected.
        for (const Item& item : items)
            drawer.Draw(*drawer.Upload(item.model), item.matrix, item.level, item.tint, item.amount);
        image.width = setup.width;
        image.height = setup.height;
        // ReadPixels writes through a bare pointer, so the buffer must have its full size, four
        // bytes a pixel, before the call.
        image.pixels.assign(static_cast<std::size_t>(setup.width) * setup.height * 4, 0);
        gl.ReadPixels(setup.width, setup.height, image.pixels.data());
    }
    // Lines come first and windows after them, so a window covers the lines behind it as well as
    // the scene.
    if (options.overlays)
        DrawOverlayLines(scene, setup.camera, ViewFrame(setup.camera, setup.width, setup.height), image);
    for (const ViewPictureWindow& window : options.windows)
        CTextRaster::Instance().DrawCanvas(image, window.canvas, window.left, window.top);
    return true;
}

bool DrawViewPictureToFile(const Scene& scene, const std::string& path, const ViewPictureOptions& options,
                           std::string* error) {
    Platform::Image image;
    // The file is written only if the drawing succeeded.
    return DrawViewPicture(scene, image, options, error) && Save(image, path, error);
}

bool DrawModelPicture(const std::string& glbPath, int width, int height, Platform::Image& image,
                      std::string* error) {
    if (!CheckSize(width, height, error))
        return false;
    std::shared_ptr<const DrawModel> model;
    if (!Models().Load(glbPath, model, error))
        return false;
    // A scene of its own: the model at the origin, the ground at its foot, the camera fitted to the
    // model's bounding sphere from the south-west, 30 degrees above the horizon.
    Scene scene;
    std::string name;
    if (!scene.SetViewSize(width, height, error) ||
        !scene.CreateInstance(glbPath, Eigen::Matrix4d::Identity(), name, error))
        return false;
    Eigen::AlignedBox3d bounds = model->bounds;
    if (bounds.isEmpty())
        bounds = Eigen::AlignedBox3d(Eigen::Vector3d(-1, -1, 0), Eigen::Vector3d(1, 1, 1));
    scene.SetFlatGround(bounds.min().z());
    // The lower limit keeps the eye apart from its target when the model is a single point.
    const double radius = std::max(0.5 * bounds.diagonal().norm(), 1e-3);
    Camera camera;
    const double fov = 30.0;
    // Fits the sphere to the narrower direction. At 800 x 400 the height decides and the half
    // angle is 15 degrees; at 300 x 600 the width halves the angle to 7.5 degrees, which moves the
    // camera back.
    const double halfAngle = std::min(fov, fov * width / height) * std::numbers::pi / 360.0;
    const Eigen::Vector3d direction = Eigen::Vector3d(-1.0, -1.25, 0.95).normalized();
    camera.target = bounds.center();
    // A sphere just touches the edges of the view at radius / sin(half angle), and the factor
    // leaves an 8 percent margin. At 15 degrees the eye stands about 4.17 radii from the centre.
    camera.eye = camera.target + direction * (radius / std::sin(halfAngle) * 1.08);
    camera.fovYDegrees = fov;
    // Both clip distances grow with the model, so a screw and a building get the same ratio of far
    // to near; the lower limit keeps the near plane off zero.
    camera.nearClip = std::max(radius * 0.01, 1e-3);
    camera.farClip = radius * 400.0;
    if (!scene.SetCamera(camera, error))
        return false;
    ViewPictureOptions options;
    options.overlays = false;
    return DrawViewPicture(scene, image, options, error);
}

bool DrawModelPictureToFile(const std::string& glbPath, int width, int height, const std::string& path,
                            std::string* error) {
    Platform::Image image;
    return DrawModelPicture(glbPath, width, height, image, error) && Save(image, path, error);
}

bool DrawContactSheet(const std::vector<ContactSheetEntry>& entries, int cellSize, Platform::Image& image,
                      std::string* error) {
    if (entries.empty() || entries.size() > static_cast<std::size_t>(kMaxContactSheetEntries))
        return Fail(error,
                    Platform::FormatText("a contact sheet holds 1 to %d models", kMaxContactSheetEntries));
    if (cellSize < 32 || cellSize > 1024)
        return Fail(error, "contact sheet cells are 32 to 1024 pixels");
    // At most four columns, with the rows rounded up: 6 entries give 4 columns and (6 + 3) / 4 = 2
    // rows.
    const int columns = std::min<int>(4, static_cast<int>(entries.size()));
    const int rows = (static_cast<int>(entries.size()) + columns - 1) / columns;
    const int caption = 28, margin = 8;
    // For a cellSize of 256 a cell is 272 x 300, so four columns and two rows make a sheet of 1088
    // x 600.
    const int cellWidth = cellSize + 2 * margin, cellHeight = cellSize + caption + 2 * margin;
    image.width = columns * cellWidth;
    image.height = rows * cellHeight;
    // Filling every byte with 255 gives opaque white, which stays visible in the margins and in
    // unused cells.
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height * 4, 255);
    const CTextRaster& text = CTextRaster::Instance();
    for (std::size_t n = 0; n < entries.size(); ++n) {
        // Cells fill row by row. With those numbers entry 5 falls in column 1 of row 1, so its
        // picture starts at 280, 308.
        const int left = static_cast<int>(n % columns) * cellWidth + margin;
        const int top = static_cast<int>(n / columns) * cellHeight + margin;
        Platform::Image picture;
        // One model that cannot be drawn fails the whole sheet, and `image` then holds just the
        // cells finished so far.
        if (!DrawModelPicture(entries[n].glbPath, cellSize, cellSize, picture, error))
            return false;
        // Copied row by row because a row of the sheet is longer than a row of the picture.
        for (int y = 0; y < cellSize; ++y)
            std::copy_n(&picture.pixels[static_cast<std::size_t>(y) * cellSize * 4], cellSize * 4,
                        &image.pixels[(static_cast<std::size_t>(top + y) * image.width + left) * 4]);
        // The caption gets a canvas of its own, as wide as the picture, so that centring in it
        // centres the text under the model.
        Platform::CCanvas canvas(cellSize, caption);
        Platform::FontSpec font;
        font.height = -18;
        canvas.SelectFont(font);
        canvas.SetBkMode(Platform::TRANSPARENT);
        Platform::Rect box{0, 4, cellSize, caption};
        canvas.DrawText(entries[n].caption, box, Platform::DT_CENTER | Platform::DT_SINGLELINE);
        // The caption's strip starts directly below the picture's last row.
        text.DrawCanvas(image, canvas, left, top + cellSize);
    }
    return true;
}

} // namespace Sandbox
