// The ground: height field parsing, heights between samples and ray hits by walking the grid's cells.
#include "sandbox/scene/Ground.h"

#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "platform/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>

namespace Sandbox {
namespace {

using Platform::FormatText;

// Samples kept in memory as floats: 64 MiB at most.
constexpr std::uint64_t kMaxSamples = std::uint64_t(1) << 24;

// Returns false in each case, so a caller can report and give up in one return statement; a null
// error drops the text.
bool Fail(std::string* error, const std::string& what) {
    if (error)
        *error = what;
    return false;
}

// Splits the text into words, dropping comments; remembers each word's line for messages.
struct Word {
    // Points into the text given to SplitWords, which must outlive the words.
    std::string_view text;
    int line;
};

// One pass over the text. A comma separates words just as a blank does, and a '#' ends a word even
// without a blank before it, so "1.5#left" yields "1.5".
std::vector<Word> SplitWords(std::string_view text) {
    std::vector<Word> words;
    int line = 1;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == '#') {
            // Stops at the line break without taking it, so that the branch above still counts the
            // line.
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
            ++i;
        } else {
            const std::size_t start = i;
            while (i < text.size() && text[i] != '\n' && text[i] != '#' && text[i] != ' ' &&
                   text[i] != '\t' && text[i] != '\r' && text[i] != ',')
                ++i;
            words.push_back({text.substr(start, i - start), line});
        }
    }
    return words;
}

// The whole word must be a number: "1.5m" fails because parsing stops before its end. from_chars
// also reads "inf" and "nan", which the finite test refuses.
bool ToNumber(std::string_view text, double& value) {
    const char* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

} // namespace

// Both extremes become the plane's height, and the samples' memory is given up. Origin and spacing
// keep their values, which mean nothing without samples.
void Ground::SetFlat(double height) {
    flatHeight = height;
    samplesX = samplesY = 0;
    heights.clear();
    heights.shrink_to_fit();
    minHeight = maxHeight = height;
}

bool Ground::LoadHeightField(const std::string& path, std::string* error) {
    std::string text;
    if (!Platform::ReadWholeFile(path, text))
        return Fail(error, "cannot read height field " + path);
    // Collected apart from the caller's error, which may be null, so that the path can be put in
    // front of the reason.
    std::string why;
    if (!ParseHeightField(text, std::filesystem::path(path).parent_path().string(), &why))
        return Fail(error, path + ": " + why);
    return true;
}

// Reads settings as a key followed by its values; a repeated setting replaces the earlier one.
// Everything goes into locals and the members are assigned only after the last check, so a failed
// parse leaves the ground as it was.
bool Ground::ParseHeightField(std::string_view text, const std::string& folder, std::string* error) {
    const std::vector<Word> words = SplitWords(text);
    if (words.size() < 2 || words[0].text != "heightfield" || words[1].text != "1")
        return Fail(error, "a height field starts with \"heightfield 1\"");

    Eigen::Vector2d newOrigin(0, 0), newSpacing(1, 1);
    double scale = 1.0, offset = 0.0, outside = 0.0;
    bool hasOutside = false;
    long long sizeX = 0, sizeY = 0;
    std::vector<float> values;
    std::size_t w = 2;
    // The index is held to the last word, so that a complaint about something absent at the end
    // still names a line. The header check has made sure that there are words.
    auto where = [&](std::size_t index) {
        return FormatText("line %d", words[std::min(index, words.size() - 1)].line);
    };
    // Reads the numbers after the key at w and moves w past them only when all are there, so a
    // failure still names the key. After success w is at the next key, which is why later range
    // messages use w - 1.
    auto numbers = [&](int count, double* out) {
        for (int k = 0; k < count; ++k) {
            if (w + 1 + k >= words.size() || !ToNumber(words[w + 1 + k].text, out[k]))
                return Fail(error, where(w) + ": \"" + std::string(words[w].text) + "\" needs " +
                                       std::to_string(count) + " number(s)");
        }
        w += 1 + count;
        return true;
    };
    bool fromImage = false;
    std::string imagePath;
    while (w < words.size()) {
        const std::string_view key = words[w].text;
        double v[2];
        if (key == "origin") {
            if (!numbers(2, v))
                return false;
            newOrigin = {v[0], v[1]};
        } else if (key == "spacing") {
            if (!numbers(2, v))
                return false;
            // HeightAt and IntersectGrid divide by the spacing, and the cell walk takes columns
            // and rows to grow with x and y.
            if (!(v[0] > 0 && v[1] > 0))
                return Fail(error, where(w - 1) + ": spacing must be positive");
            newSpacing = {v[0], v[1]};
        } else if (key == "scale") {
            if (!numbers(1, v))
                return false;
            scale = v[0];
        } else if (key == "offset") {
            if (!numbers(1, v))
                return false;
            offset = v[0];
        } else if (key == "outside") {
            if (!numbers(1, v))
                return false;
            outside = v[0];
            hasOutside = true;
        } else if (key == "size") {
            if (!numbers(2, v))
                return false;
            // Two samples a side make the smallest grid with a cell; the clamps to samplesX - 2
            // and samplesY - 2 rely on it. The range is tested on the doubles, before they are
            // turned into integers.
            if (v[0] != std::floor(v[0]) || v[1] != std::floor(v[1]) || v[0] < 2 || v[1] < 2 ||
                v[0] > kMaxSamplesPerSide || v[1] > kMaxSamplesPerSide)
                return Fail(error, FormatText("%s: size must be whole numbers from 2 to %d",
                                              where(w - 1).c_str(), kMaxSamplesPerSide));
            sizeX = static_cast<long long>(v[0]);
            sizeY = static_cast<long long>(v[1]);
        } else if (key == "image") {
            if (w + 1 >= words.size())
                return Fail(error, where(w) + ": \"image\" needs a file name");
            imagePath = std::string(words[w + 1].text);
            fromImage = true;
            w += 2;
        } else if (key == "heights") {
            // Zero can only mean that no size was read, since accepted sizes start at 2.
            if (sizeX == 0)
                return Fail(error, where(w) + ": \"size\" must come before \"heights\"");
            // Multiplied in 64 bits. As an example of the limit, 4096 x 4096 is exactly 2^24 and
            // would pass the next test, while 4097 x 4096 would not.
            const std::uint64_t count = static_cast<std::uint64_t>(sizeX) * static_cast<std::uint64_t>(sizeY);
            if (count > kMaxSamples)
                return Fail(error, FormatText("%lld x %lld samples are too many", sizeX, sizeY));
            // Every value is a word of its own, so the words left bound the count before it sizes anything.
            if (words.size() - (w + 1) != count)
                return Fail(error,
                            FormatText("\"heights\" needs %llu values, the file has %zu",
                                       static_cast<unsigned long long>(count), words.size() - (w + 1)));
            values.reserve(count);
            for (std::size_t k = w + 1; k < words.size(); ++k) {
                double value;
                if (!ToNumber(words[k].text, value))
                    return Fail(error, where(k) + ": \"" + std::string(words[k].text) + "\" is not a number");
                values.push_back(static_cast<float>(value));
            }
            // The heights take all the words that are left, so no setting can follow them.
            w = words.size();
        } else {
            return Fail(error, where(w) + ": unknown word \"" + std::string(key) + "\"");
        }
    }

    if (fromImage) {
        // Accepted "heights" hold at least four values, so a non-empty list shows that they were
        // given.
        if (!values.empty())
            return Fail(error, "a height field has either \"image\" or \"heights\", not both");
        std::filesystem::path picture(imagePath);
        if (picture.is_relative())
            picture = std::filesystem::path(folder) / picture;
        // The dimensions are asked for first, so that an oversized picture is refused before its
        // pixels are loaded.
        int width = 0, height = 0;
        if (!Platform::GetPictureSize(picture.string(), width, height))
            return Fail(error, "cannot read the picture " + picture.string());
        if (width < 2 || height < 2 || width > kMaxSamplesPerSide || height > kMaxSamplesPerSide ||
            static_cast<std::uint64_t>(width) * height > kMaxSamples)
            return Fail(error, FormatText("a %d x %d picture cannot be a height field", width, height));
        Platform::Image image;
        std::string why;
        if (!Platform::LoadPicture(picture.string(), image, &why))
            return Fail(error, "cannot read the picture " + picture.string() + ": " + why);
        // The picture's own dimensions replace those of a "size" setting.
        sizeX = image.width;
        sizeY = image.height;
        values.resize(static_cast<std::size_t>(sizeX) * sizeY);
        // Grid row 0 has the lowest y and takes the picture's last row, so the picture's first row
        // lies at the highest y. Only the first of a pixel's four channels counts: in a 3 x 2
        // picture, sample (1, 0) reads pixels[(1 * 3 + 1) * 4], which is pixels[16].
        for (long long j = 0; j < sizeY; ++j)
            for (long long i = 0; i < sizeX; ++i)
                values[j * sizeX + i] = image.pixels[((sizeY - 1 - j) * sizeX + i) * 4];
    } else if (values.empty()) {
        return Fail(error, "a height field needs \"size\" and \"heights\", or \"image\"");
    }

    // Scale comes before offset: a value of 2 with scale 0.5 and offset 10 becomes 11. A result
    // that is no longer finite as a float is refused, since it would spoil the extremes and the
    // ray tests.
    for (float& value : values) {
        value = static_cast<float>(value * scale + offset);
        if (!std::isfinite(value))
            return Fail(error, "a height is out of range");
    }
    // "outside" is a final height, neither scaled nor offset. Without it the surroundings lie at
    // the offset, the height that a sample of 0 gets.
    flatHeight = hasOutside ? outside : offset;
    origin = newOrigin;
    spacing = newSpacing;
    samplesX = static_cast<int>(sizeX);
    samplesY = static_cast<int>(sizeY);
    heights = std::move(values);
    const auto [low, high] = std::minmax_element(heights.begin(), heights.end());
    // The flat height is included, so the range spans the walls at the grid's edges as well as the
    // samples.
    minHeight = std::min<double>(*low, flatHeight);
    maxHeight = std::max<double>(*high, flatHeight);
    return true;
}

// The edges count as inside. Five samples 2 apart from origin 0 cover 0 to 8, four cells and not
// five. Callers rule out flat ground first, as it has no samples to span.
bool Ground::InsideGrid(double x, double y) const {
    return x >= origin.x() && y >= origin.y() && x <= origin.x() + spacing.x() * (samplesX - 1) &&
           y <= origin.y() + spacing.y() * (samplesY - 1);
}

Eigen::AlignedBox3d Ground::GridBounds() const {
    Eigen::AlignedBox3d box;
    // Flat ground gives the empty box that Eigen's default constructor makes.
    if (IsFlat())
        return box;
    box.extend(Eigen::Vector3d(origin.x(), origin.y(), minHeight));
    box.extend(Eigen::Vector3d(origin.x() + spacing.x() * (samplesX - 1),
                               origin.y() + spacing.y() * (samplesY - 1), maxHeight));
    return box;
}

// Interpolates linearly over one of the cell's two triangles. With corners h00 = 0, h10 = 4, h11 =
// 6 and a point at fu = 0.75, fv = 0.5, the height is 0 + 0.75 * 4 + 0.5 * 2 = 4.
double Ground::HeightAt(double x, double y) const {
    if (IsFlat() || !InsideGrid(x, y))
        return flatHeight;
    const double u = (x - origin.x()) / spacing.x(), v = (y - origin.y()) / spacing.y();
    // On the far edge the floor would name a cell without samples beyond it. With 5 samples, u = 4
    // is held to cell 3 and fu becomes 1, which reads the last sample.
    const int i = std::clamp(static_cast<int>(std::floor(u)), 0, samplesX - 2);
    const int j = std::clamp(static_cast<int>(std::floor(v)), 0, samplesY - 2);
    // Within the cell even where rounding of far-off coordinates puts the point a little past the
    // grid's last sample: the surface is never extrapolated beyond its samples.
    const double fu = std::clamp(u - i, 0.0, 1.0), fv = std::clamp(v - j, 0.0, 1.0);
    const double h00 = Sample(i, j), h10 = Sample(i + 1, j), h01 = Sample(i, j + 1),
                 h11 = Sample(i + 1, j + 1);
    // The two triangles of the cell: (00, 10, 11) below the diagonal, (00, 11, 01) above it.
    if (fu >= fv)
        return h00 + fu * (h10 - h00) + fv * (h11 - h10);
    // On the diagonal both formulas reduce to h00 + f * (h11 - h00), so the surface has no step
    // there. IntersectGrid must cut its cells along the same diagonal, or rays and heights would
    // disagree.
    return h00 + fv * (h01 - h00) + fu * (h11 - h01);
}

// Takes the nearest of three candidates: the flat plane, the sampled surface and the walls that
// join them. The ray's limits are exclusive for the plane, and t is written only on a hit.
bool Ground::Intersect(const Ray& ray, double& t) const {
    double best = std::numeric_limits<double>::infinity();
    const double dz = ray.direction.z();
    if (dz != 0.0) {
        const double tPlane = (flatHeight - ray.origin.z()) / dz;
        if (tPlane > ray.tMin && tPlane < ray.tMax) {
            const Eigen::Vector3d p = ray.At(tPlane);
            // Within the grid the samples replace the plane, so a plane hit there is ignored.
            if (IsFlat() || !InsideGrid(p.x(), p.y()))
                best = tPlane;
        }
    }
    double tGrid;
    if (!IsFlat() && IntersectGrid(ray, tGrid) && tGrid < best)
        best = tGrid;
    double tWall;
    if (!IsFlat() && IntersectWalls(ray, tWall) && tWall < best)
        best = tWall;
    if (!std::isfinite(best))
        return false;
    t = best;
    return true;
}

// The four upright faces between the grid's edges and the flat ground around it.
bool Ground::IntersectWalls(const Ray& ray, double& t) const {
    // Walls are needed because the grid's border may lie above or below the flat height; without
    // them a ray could slip through the gap.
    const Eigen::Vector2d low = origin, high = origin + Eigen::Vector2d(spacing.x() * (samplesX - 1),
                                                                        spacing.y() * (samplesY - 1));
    bool found = false;
    for (int axis = 0; axis < 2; ++axis) {
        // A ray that runs along an axis cannot cross the two faces upright to the other one, so a
        // zero component skips its pair and avoids the division.
        const double d = ray.direction[axis];
        if (d == 0.0)
            continue;
        const int other = 1 - axis;
        for (double side : {low[axis], high[axis]}) {
            const double tSide = (side - ray.origin[axis]) / d;
            // The caller's t may be uninitialised, so it is compared only once a hit has been
            // found. After that only a nearer face can replace it.
            if (!(tSide > ray.tMin && tSide < ray.tMax) || (found && tSide >= t))
                continue;
            Eigen::Vector3d p = ray.At(tSide);
            p[axis] = side; // exactly on the edge, so that HeightAt reads the edge's profile
            if (p[other] < low[other] || p[other] > high[other])
                continue;
            const double edge = HeightAt(p.x(), p.y());
            // The wall reaches from the flat height to the edge's height, whichever is higher.
            // With flat ground at 0, an edge at 3 is hit at z = 2 and a sunken edge at -2 is hit
            // at z = -1.
            if (p.z() >= std::min(edge, flatHeight) && p.z() <= std::max(edge, flatHeight)) {
                t = tSide;
                found = true;
            }
        }
    }
    return found;
}

// Walks the cells under the ray in the order the ray crosses them (a 2D digital differential analyser)
// and stops at the first cell with a hit: O(cells crossed), no per-ground memory beyond the samples.
bool Ground::IntersectGrid(const Ray& ray, double& t) const {
    // A vertical ray meets the surface at HeightAt. The triangle tests could lose it to rounding on
    // the grid's outer edges, which no neighbouring cell shares and where the flat ground gives way.
    if (ray.direction.x() == 0.0 && ray.direction.y() == 0.0) {
        if (ray.direction.z() == 0.0 || !InsideGrid(ray.origin.x(), ray.origin.y()))
            return false;
        // Solves origin.z + t * direction.z = height: from z = 10 straight down with direction -1
        // onto height 4, t is 6.
        const double hit = (HeightAt(ray.origin.x(), ray.origin.y()) - ray.origin.z()) / ray.direction.z();
        if (!(hit > ray.tMin && hit < ray.tMax))
            return false;
        t = hit;
        return true;
    }
    // Only the copy is narrowed; the triangle tests below keep the ray's own limits.
    Ray clipped = ray;
    // Only the part of the ray between the lowest and the highest sample can meet the grid.
    const double dz = ray.direction.z();
    if (dz != 0.0) {
        // A falling ray reaches the top first, so the two are swapped into order. From z = 10 with
        // dz = -2 and heights 0 to 4, they are 5 and 3, and the ray is kept from 3 to 5.
        double t0 = (minHeight - ray.origin.z()) / dz, t1 = (maxHeight - ray.origin.z()) / dz;
        if (t0 > t1)
            std::swap(t0, t1);
        clipped.tMin = std::max(clipped.tMin, t0);
        clipped.tMax = std::min(clipped.tMax, t1);
    } else if (ray.origin.z() < minHeight || ray.origin.z() > maxHeight) {
        // A level ray keeps its height, so outside the range it can meet nothing.
        return false;
    }
    double tEnter, tExit;
    if (!IntersectBox(clipped, GridBounds(), tEnter, tExit))
        return false;

    // From here positions are counted in cells: du and dv are the columns and rows crossed per
    // unit of t, and u0 and v0 the place where the ray enters.
    const double du = ray.direction.x() / spacing.x(), dv = ray.direction.y() / spacing.y();
    const Eigen::Vector3d start = ray.At(tEnter);
    const double u0 = (start.x() - origin.x()) / spacing.x(), v0 = (start.y() - origin.y()) / spacing.y();
    // An entry on the far edge, or one rounded just outside, still starts in an existing cell.
    int i = std::clamp(static_cast<int>(std::floor(u0)), 0, samplesX - 2);
    int j = std::clamp(static_cast<int>(std::floor(v0)), 0, samplesY - 2);
    const double inf = std::numeric_limits<double>::infinity();
    const int stepI = du > 0 ? 1 : -1, stepJ = dv > 0 ? 1 : -1;
    // The ray parameter at the next column line. With tEnter = 3, u0 = 1.25 and i = 1, du = 0.5
    // gives 3 + 0.75 / 0.5 = 4.5, and du = -0.5 gives 3.5 at the cell's near side. Infinity keeps
    // a ray that runs along the columns from ever changing column.
    double nextU = du > 0 ? tEnter + (i + 1 - u0) / du : du < 0 ? tEnter + (i - u0) / du : inf;
    double nextV = dv > 0 ? tEnter + (j + 1 - v0) / dv : dv < 0 ? tEnter + (j - v0) / dv : inf;
    // The parameter between two lines of the same kind, the same all along the ray: 2 for du =
    // 0.5, so a crossing at 4.5 is followed by one at 6.5.
    const double deltaU = du != 0 ? std::abs(1.0 / du) : inf, deltaV = dv != 0 ? std::abs(1.0 / dv) : inf;

    double cellStart = tEnter;
    // Each step enters a new column or row, so no more steps than there are of both.
    for (int steps = 0; steps <= samplesX + samplesY; ++steps) {
        // The ray leaves this cell at the nearest of the next column line, the next row line and
        // the end of the box.
        const double cellEnd = std::min({nextU, nextV, tExit});
        const auto corner = [&](int a, int b) {
            return Eigen::Vector3d(origin.x() + spacing.x() * a, origin.y() + spacing.y() * b, Sample(a, b));
        };
        const Eigen::Vector3d p00 = corner(i, j), p10 = corner(i + 1, j), p01 = corner(i, j + 1),
                              p11 = corner(i + 1, j + 1);
        // A little slack at the cell's ends, so that a hit on the shared edge of two cells is not lost.
        const double slack = 1e-9 * std::max(1.0, std::abs(cellEnd));
        // The slack never reaches past the ray's own limits.
        const double lo = std::max(ray.tMin, cellStart - slack), hi = std::min(ray.tMax, cellEnd + slack);
        double best = inf, hit;
        if (IntersectTriangle(ray, p00, p10, p11, lo, hi, hit))
            best = hit;
        // The far limit drops to the first triangle's hit, so the second counts only when it is
        // nearer.
        if (IntersectTriangle(ray, p00, p11, p01, lo, std::min(hi, best), hit))
            best = hit;
        // Cells come in the ray's order, so later ones need no test once this one is hit.
        if (best < inf) {
            t = best;
            return true;
        }
        if (cellEnd >= tExit)
            return false;
        // Through a cell's corner both crossings are equal. The column changes first, and the row
        // follows after a cell in which the ray has no length but its slack.
        if (nextU <= nextV) {
            i += stepI;
            nextU += deltaU;
        } else {
            j += stepJ;
            nextV += deltaV;
        }
        // The last cell index is samples - 2, and stepping past it would read samples that do not
        // exist.
        if (i < 0 || j < 0 || i > samplesX - 2 || j > samplesY - 2)
            return false;
        cellStart = cellEnd;
    }
    return false;
}

} // namespace Sandbox
