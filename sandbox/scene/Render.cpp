// The view's picture: a pick per pixel, slope shading from neighbouring hits, ground lines, highlights
// and overlay lines clipped to the near plane and the picture.
#include "sandbox/scene/Render.h"

#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace Sandbox {
namespace {

// Turns the scene into an RGBA picture in two passes and a final overlay step. RenderView first
// stores a pick for each pixel, then colours the pixels from those stored hits, and last lets
// DrawOverlayLines paint on top. Overlay lines take their own path: OverlaySegments cuts and
// projects them into pixel coordinates, and DrawSegment steps along each one, writing through Put.
// RenderViewToFile wraps the whole and saves the result. Failures come back as false, with a text
// when the caller passed an error string.
bool Fail(std::string* error, const std::string& what) {
    if (error)
        *error = what;
    return false;
}

// The part of a pick that shading needs; a pixel of kind None is painted as sky without reading
// its point.
struct Pixel {
    HitKind kind = HitKind::None;
    int objectId = 0;
    Eigen::Vector3d point = Eigen::Vector3d::Zero();
};

// Blends rgb over the pixel, with alpha from 0 to 1: 100 over 200 at alpha 0.5 gives 150.
// Positions outside the picture are dropped, which DrawSegment relies on when a wide line
// overhangs an edge.
void Put(Platform::Image& image, int x, int y, const std::uint8_t rgb[3], double alpha = 1.0) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height)
        return;
    std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
    for (int c = 0; c < 3; ++c)
        p[c] = static_cast<std::uint8_t>(std::lround(p[c] * (1 - alpha) + rgb[c] * alpha));
    p[3] = 255;
}

// Clips the segment to the rectangle (Liang-Barsky); false when nothing of it is inside.
bool ClipToRect(Eigen::Vector2d& a, Eigen::Vector2d& b, const Eigen::Vector2d& low,
                const Eigen::Vector2d& high) {
    double t0 = 0, t1 = 1;
    const Eigen::Vector2d d = b - a;
    const double p[4] = {-d.x(), d.x(), -d.y(), d.y()};
    const double q[4] = {a.x() - low.x(), high.x() - a.x(), a.y() - low.y(), high.y() - a.y()};
    // A negative p means the segment enters across that edge and may raise t0; a positive one
    // means it leaves and may lower t1. From (-10, 5) to (10, 5) in a rectangle from (0, 0) to (8,
    // 8), the left edge gives t0 = 10/20 = 0.5 and the right edge t1 = 18/20 = 0.9, so x runs from
    // 0 to 8.
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge, so there is no crossing to divide for: the segment is wholly
        // outside it or not limited by it.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
        if (t0 > t1)
            return false;
    }
    // Both ends are worked out before a is overwritten, because each needs the original a.
    const Eigen::Vector2d start = a + t0 * d, end = a + t1 * d;
    a = start;
    b = end;
    return true;
}

void DrawSegment(Platform::Image& image, const OverlaySegment& segment, int& patternStep) {
    Eigen::Vector2d a(segment.x0, segment.y0), b(segment.x1, segment.y1);
    const int width = segment.width;
    // A wide line centred just outside the picture can still cover pixels inside, so the clip
    // rectangle grows by the line width.
    const Eigen::Vector2d margin(width, width);
    if (!ClipToRect(a, b, -margin, Eigen::Vector2d(image.width, image.height) + margin))
        return;
    const double alpha = segment.alpha / 255.0;
    // The clipped segment is at most the picture's diagonal long, so the steps are bounded.
    const int steps = std::max(1, static_cast<int>(std::ceil((b - a).cwiseAbs().maxCoeff())));
    for (int i = 0; i <= steps; ++i, ++patternStep) {
        // Bit 0 comes first: pattern 0x00FF paints steps 0 to 7, skips 8 to 15 and repeats.
        if (!(segment.pattern & (1u << (patternStep % 16))))
            continue;
        const Eigen::Vector2d p = a + (b - a) * (static_cast<double>(i) / steps);
        // Width 3 starts one pixel before the point; width 2 starts on it and extends right and
        // down.
        const int cx = static_cast<int>(std::floor(p.x())) - (width - 1) / 2;
        const int cy = static_cast<int>(std::floor(p.y())) - (width - 1) / 2;
        for (int dy = 0; dy < width; ++dy)
            for (int dx = 0; dx < width; ++dx)
                Put(image, cx + dx, cy + dy, segment.rgb, alpha);
    }
}

} // namespace

// Segments come out in the GUID order of List, so where overlays cross, the later GUID is painted
// on top.
std::vector<OverlaySegment> OverlaySegments(const Scene& scene, const Camera& camera,
                                            const ViewFrame& frame) {
    std::vector<OverlaySegment> out;
    const Eigen::Vector3d forward = frame.Forward();
    const double nearDepth = camera.nearClip;
    for (const auto& [id, overlay] : scene.Overlays().List()) {
        if (!overlay.shown)
            continue;
        for (const OverlayLine& line : overlay.lines) {
            const LineStyle& style = line.style;
            bool first = true;
            for (std::size_t i = 0; i + 1 < line.vertices.size(); ++i) {
                Eigen::Vector3d a = line.vertices[i], b = line.vertices[i + 1];
                const double da = (a - camera.eye).dot(forward), db = (b - camera.eye).dot(forward);
                // Past this test at most one end lies before the near plane, so the divisor db -
                // da below cannot be zero when a cut is made. With near depth 1, da = -1 and db =
                // 3, the cut is (1 + 1) / 4 = 0.5 of the way from a to b.
                if (da < nearDepth && db < nearDepth)
                    continue;
                // The part before the near plane has no place on the picture.
                if (da < nearDepth)
                    a = a + (b - a) * ((nearDepth - da) / (db - da));
                else if (db < nearDepth)
                    b = a + (b - a) * ((nearDepth - da) / (db - da));
                Eigen::Vector2d pa, pb;
                if (!frame.Project(a, pa) || !frame.Project(b, pb))
                    continue;
                OverlaySegment segment;
                segment.x0 = pa.x();
                segment.y0 = pa.y();
                segment.x1 = pb.x();
                segment.y1 = pb.y();
                segment.rgb[0] = style.red;
                segment.rgb[1] = style.green;
                segment.rgb[2] = style.blue;
                segment.alpha = style.alpha;
                segment.width = std::max(1, static_cast<int>(std::lround(style.width)));
                segment.pattern = style.pattern;
                // Marks the first segment that is really emitted, not the first in the vertex
                // list, so the pattern restarts even when the line's beginning was skipped.
                segment.startsLine = first;
                first = false;
                out.push_back(segment);
            }
        }
    }
    return out;
}

void DrawOverlayLines(const Scene& scene, const Camera& camera, const ViewFrame& frame,
                      Platform::Image& image) {
    // Lives outside the loop so that dashes continue around the corners of a polyline.
    int patternStep = 0;
    for (const OverlaySegment& segment : OverlaySegments(scene, camera, frame)) {
        if (segment.startsLine)
            patternStep = 0;
        DrawSegment(image, segment, patternStep);
    }
}

bool RenderView(const Scene& scene, Platform::Image& image, const RenderOptions& options,
                std::string* error) {
    const int width = options.width > 0 ? options.width : scene.ViewWidth();
    const int height = options.height > 0 ? options.height : scene.ViewHeight();
    // Negative options are tested separately, because width and height have already fallen back to
    // the view's size for them. The image is still untouched when this fails.
    if (width > kMaxViewSide || height > kMaxViewSide || options.width < 0 || options.height < 0)
        return Fail(error, Platform::FormatText("picture size %d x %d is not between 1 and %d", width, height,
                                                kMaxViewSide));
    const Camera camera = scene.GetCamera();
    const ViewFrame frame(camera, width, height);

    // One pick per pixel centre: O(width x height x pick).
    std::vector<Pixel> hits(static_cast<std::size_t>(width) * height);
    // All picks must be stored before shading starts, since a pixel's slope uses the hits to its
    // right and below.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const PickHit hit = scene.Pick(frame.RayThrough((x + 0.5) / width, (y + 0.5) / height));
            Pixel& pixel = hits[static_cast<std::size_t>(y) * width + x];
            pixel.kind = hit.kind;
            pixel.objectId = hit.objectId;
            pixel.point = hit.point;
        }
    const std::vector<int> highlightList = scene.Highlighted();
    const std::set<int> highlighted(highlightList.begin(), highlightList.end());

    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * height * 4, 255);
    const Eigen::Vector3d light = Eigen::Vector3d(0.4, 0.3, 0.85).normalized();
    const RenderColours& colours = options.colours;
    auto at = [&](int x, int y) -> const Pixel* {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return nullptr;
        return &hits[static_cast<std::size_t>(y) * width + x];
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Pixel& pixel = *at(x, y);
            if (pixel.kind == HitKind::None) {
                Put(image, x, y, colours.sky);
                continue;
            }
            // The surface's slope from the neighbouring hits on the same kind of surface.
            auto neighbour = [&](int dx, int dy, Eigen::Vector3d& step) {
                const Pixel* forward = at(x + dx, y + dy);
                // Only hits on the same surface count; a step across an outline to another object
                // would give a false slope.
                if (forward && forward->kind == pixel.kind && forward->objectId == pixel.objectId) {
                    step = forward->point - pixel.point;
                    return true;
                }
                // Subtracted the other way round, so the step still points towards growing x or y.
                const Pixel* back = at(x - dx, y - dy);
                if (back && back->kind == pixel.kind && back->objectId == pixel.objectId) {
                    step = pixel.point - back->point;
                    return true;
                }
                return false;
            };
            // Straight up is the fallback when a neighbour is missing or the two steps are
            // parallel and span no plane.
            Eigen::Vector3d across, down, normal = Eigen::Vector3d::UnitZ();
            if (neighbour(1, 0, across) && neighbour(0, 1, down) && across.cross(down).norm() > 0) {
                normal = across.cross(down).normalized();
                // The cross product's sign is arbitrary here; the visible side is the one facing
                // the eye.
                if (normal.dot(camera.eye - pixel.point) < 0)
                    normal = -normal;
            }
            // Ranges from 0.5 for surfaces turned away from the light to 1, so the products below
            // stay within a byte.
            const double shade = 0.5 + 0.5 * std::max(0.0, normal.dot(light));
            const std::uint8_t* base = colours.instance;
            if (pixel.kind == HitKind::Ground) {
                base = colours.ground;
                // A line where a multiple of the spacing passes through this pixel's footprint.
                Eigen::Vector3d step;
                // Scene distance to the adjacent hit in the row, so lines widen with distance and
                // do not vanish between pixels. Zero, when no ground hit adjoins, turns lines off
                // for this pixel.
                const double footprint = neighbour(1, 0, step) ? std::max(step.norm(), 1e-6) : 0.0;
                for (int axis = 0; axis < 2 && footprint > 0; ++axis) {
                    const double v = pixel.point[axis] / kGroundLineSpacing;
                    // For a spacing of 10, a coordinate of 20.3 is 0.3 from the line at 20; a
                    // footprint of 0.8 allows 0.4, so the pixel is on the line.
                    if (std::abs(v - std::round(v)) * kGroundLineSpacing < 0.5 * footprint)
                        base = colours.groundLine;
                }
            } else if (pixel.kind == HitKind::CommittedObject) {
                base = highlighted.count(pixel.objectId) ? colours.highlighted : colours.committed;
            }
            const std::uint8_t rgb[3] = {static_cast<std::uint8_t>(base[0] * shade),
                                         static_cast<std::uint8_t>(base[1] * shade),
                                         static_cast<std::uint8_t>(base[2] * shade)};
            Put(image, x, y, rgb);
        }

    // Drawn last and without comparing depths, so overlay lines show even where a surface lies in
    // front of them.
    if (options.overlays)
        DrawOverlayLines(scene, camera, frame, image);
    return true;
}

bool RenderViewToFile(const Scene& scene, const std::string& path, const RenderOptions& options,
                      std::string* error) {
    Platform::Image image;
    if (!RenderView(scene, image, options, error))
        return false;
    Platform::PictureFormat format = Platform::PictureFormatFromPath(path);
    // Unknown formats and GIF are written as PNG, under the path as given.
    if (format == Platform::PictureFormat::Unknown || format == Platform::PictureFormat::Gif)
        format = Platform::PictureFormat::Png;
    return Platform::SavePicture(image, format, path, error);
}

} // namespace Sandbox
