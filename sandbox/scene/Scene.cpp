// The scene: instance and committed-object bookkeeping, the hierarchy over their world boxes, picking
// and box selection.
#include "sandbox/scene/Scene.h"

#include "platform/Text.h"

#include <algorithm>
#include <cmath>

namespace Sandbox {

// Holds the placed models of a 3D scene with its camera, ground, cursor and highlights, and
// answers picks and box selections over them. Each model is a Body owned by a map through a
// unique_ptr, so its address stays fixed while the pick hierarchy and the creation order hold raw
// pointers to it. A change takes the body out of the hierarchy, alters it, puts it back and bumps
// the part's revision, all under one mutex. A pick first rebuilds the hierarchy if it is dirty,
// then searches the recent bodies, the tree and the ground with one shrinking ray. The mutex is
// not recursive, so helpers such as PickLocked expect it to be held already.
struct Scene::Body {
    HitKind kind = HitKind::Instance;
    std::string name;
    int objectId = 0;
    std::string path;
    std::shared_ptr<const GlbModel> model;
    Eigen::Matrix4d matrix = Eigen::Matrix4d::Identity();
    Eigen::Matrix4d inverse = Eigen::Matrix4d::Identity();
    bool invertible = true;
    Eigen::AlignedBox3d extent;
    bool visible = true;
    // Taken from nextInstance and used as the key in instanceOrder; committed objects leave it at
    // 0.
    std::uint64_t sequence = 0;
    // Where the pick hierarchy has it: its index in `bodies` (the built tree), or in `recent`.
    mutable std::uint32_t treeIndex = kNotInTree;
    // Mutable, like treeIndex, because the hierarchy is maintained by const methods that see
    // bodies as const.
    mutable bool inRecent = false;
    static constexpr std::uint32_t kNotInTree = 0xFFFFFFFFu;

    // The model must be set first, since the extent comes from it. A caller whose body is already
    // in the hierarchy must take it out before and join it again after, because the tree keeps the
    // box it was built with.
    void Place(const Eigen::Matrix4d& m) {
        matrix = m;
        extent = model->TransformedBounds(m);
        // A flattened instance (a zero scale) still has an extent but no surface a ray can meet.
        Eigen::Matrix3d linear = m.topLeftCorner<3, 3>();
        // The determinant is a volume factor: a uniform scale of 1e-5 gives 1e-15 and passes, 1e-7
        // gives 1e-21 and does not. When it fails, `inverse` keeps its old value, which Intersect
        // never reads.
        invertible = std::abs(linear.determinant()) > 1e-18;
        if (invertible)
            inverse = m.inverse();
    }

    // The world ray in model space: the direction is not normalised, so t keeps its world meaning.
    bool Intersect(const Ray& world, double& t) const {
        if (!invertible)
            return false;
        // Works on a copy, so the caller's ray is not shortened. With a scale of 2, a ray from z =
        // 10 straight down becomes origin 5 and direction -0.5; a model surface at z = 1 is met at
        // t = 8, which is world z = 2, just where the scaled surface lies.
        Ray local = world;
        local.origin = (inverse * world.origin.homogeneous()).head<3>();
        local.direction = inverse.topLeftCorner<3, 3>() * world.direction;
        if (!model->Intersect(local))
            return false;
        // The model's hit is read back from the copy's shortened tMax.
        t = local.tMax;
        return true;
    }
};

namespace {

// Returns false so that a caller can report and leave in one statement; a null `error` drops the
// message.
bool Fail(std::string* error, const std::string& what) {
    if (error)
        *error = what;
    return false;
}

bool ValidPlacement(const Eigen::Matrix4d& matrix, std::string* error) {
    // Checked before the last row, because a NaN compares false with the tolerance there and would
    // not be caught by it.
    if (!matrix.allFinite())
        return Fail(error, "the matrix is not finite");
    // Placement matrices are affine; a projective last row would have no meaning for a glb instance.
    if ((matrix.row(3) - Eigen::RowVector4d(0, 0, 0, 1)).cwiseAbs().maxCoeff() > 1e-9)
        return Fail(error, "the matrix is not affine (its last row is not 0 0 0 1)");
    return true;
}

} // namespace

// The constructor and destructor are defined here because the maps hold unique_ptr<Body>, and Body
// is complete only in this file.
Scene::Scene() = default;
Scene::~Scene() = default;

bool Scene::SetViewSize(int newWidth, int newHeight, std::string* error) {
    // Sizes accepted here are at least 1, which keeps PickAtCursor from dividing by zero. A
    // refused size leaves the old one and its revision as they were.
    if (newWidth < 1 || newHeight < 1 || newWidth > kMaxViewSide || newHeight > kMaxViewSide)
        return Fail(error, Platform::FormatText("view size %d x %d is not between 1 and %d", newWidth,
                                                newHeight, kMaxViewSide));
    std::lock_guard<std::mutex> lock(mutex);
    width = newWidth;
    height = newHeight;
    viewRevision.Bump();
    return true;
}

int Scene::ViewWidth() const {
    std::lock_guard<std::mutex> lock(mutex);
    return width;
}

int Scene::ViewHeight() const {
    std::lock_guard<std::mutex> lock(mutex);
    return height;
}

bool Scene::SetCamera(const Camera& newCamera, std::string* error) {
    if (!ValidateCamera(newCamera, error))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    camera = newCamera;
    viewRevision.Bump();
    return true;
}

Camera Scene::GetCamera() const {
    std::lock_guard<std::mutex> lock(mutex);
    return camera;
}

// Returns a frame built from camera and size under one lock, so the two belong together even if
// another thread changes them afterwards.
ViewFrame Scene::Frame() const {
    std::lock_guard<std::mutex> lock(mutex);
    return ViewFrame(camera, width, height);
}

void Scene::SetFlatGround(double groundHeight) {
    std::lock_guard<std::mutex> lock(mutex);
    ground.SetFlat(groundHeight);
    groundRevision.Bump();
}

bool Scene::LoadGroundHeightField(const std::string& path, std::string* error) {
    // Loaded into a local ground first: a failed load leaves the present ground alone, and the
    // lock is not held while the file is read.
    Ground loaded;
    if (!loaded.LoadHeightField(path, error))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    ground = std::move(loaded);
    groundRevision.Bump();
    return true;
}

double Scene::GroundHeightAt(double x, double y) const {
    std::lock_guard<std::mutex> lock(mutex);
    return ground.HeightAt(x, y);
}

// The three values are read under one lock, so they describe the same ground.
void Scene::GroundShape(Eigen::AlignedBox3d& grid, double& lowest, double& highest) const {
    std::lock_guard<std::mutex> lock(mutex);
    grid = ground.GridBounds();
    lowest = ground.MinHeight();
    highest = ground.MaxHeight();
}

void Scene::SetLocalOrigin(const Eigen::Vector3d& origin) {
    std::lock_guard<std::mutex> lock(mutex);
    localOrigin = origin;
    originRevision.Bump();
}

void Scene::ClearLocalOrigin() {
    std::lock_guard<std::mutex> lock(mutex);
    localOrigin.reset();
    originRevision.Bump();
}

bool Scene::HasLocalOrigin() const {
    std::lock_guard<std::mutex> lock(mutex);
    return localOrigin.has_value();
}

Eigen::Vector3d Scene::LocalOrigin() const {
    std::lock_guard<std::mutex> lock(mutex);
    return localOrigin.value_or(Eigen::Vector3d::Zero());
}

void Scene::SetCursor(const Eigen::Vector2d& pixel) {
    std::lock_guard<std::mutex> lock(mutex);
    // The movement must be taken before the cursor is overwritten. From (100, 50) to (110, 45) it
    // is (10, -5); setting the same position again makes it zero.
    lastMove = pixel - cursor;
    cursor = pixel;
    cursorRevision.Bump();
}

Eigen::Vector2d Scene::Cursor() const {
    std::lock_guard<std::mutex> lock(mutex);
    return cursor;
}

Eigen::Vector2d Scene::MouseMoveDelta() const {
    std::lock_guard<std::mutex> lock(mutex);
    return lastMove;
}

Ray Scene::ScreenRay(double fx, double fy) const {
    // Frame takes the lock and releases it, so the mutex must not be held here; the ray is then
    // worked out from the copy.
    return Frame().RayThrough(fx, fy);
}

bool Scene::ProjectToScreen(const Eigen::Vector3d& point, Eigen::Vector2d& pixel) const {
    return Frame().Project(point, pixel);
}

bool Scene::ScenePointAtScreen(double fx, double fy, Eigen::Vector3d& point) const {
    if (!std::isfinite(fx) || !std::isfinite(fy))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    const Ray ray = ViewFrame(camera, width, height).RayThrough(fx, fy);
    // Goes through PickLocked, as the public Pick would lock the mutex a second time.
    const PickHit hit = PickLocked(ray, kPickAll, {});
    point = hit ? hit.point : ray.At(ray.tMax);
    return true;
}

// Needs the mutex held, although it is const: the hierarchy is a cache in mutable members. While
// `dirty` is set, `bodies` and `recent` may point at bodies already destroyed, so nothing may
// follow those pointers before this has run.
void Scene::RebuildIfDirty() const {
    if (!dirty)
        return;
    bodies.clear();
    recent.clear();
    removedFromTree = 0;
    std::vector<Eigen::AlignedBox3d> boxes;
    auto add = [&](const Body& body) {
        // Reset for hidden and empty bodies too, so that no stale place from the previous tree
        // survives.
        body.inRecent = false;
        body.treeIndex = Body::kNotInTree;
        if (body.visible && !body.extent.isEmpty()) {
            // A body and its box are pushed together, so the index the tree hands back for a box
            // is also the body's index in `bodies`.
            body.treeIndex = static_cast<std::uint32_t>(bodies.size());
            bodies.push_back(&body);
            boxes.push_back(body.extent);
        }
    };
    for (const auto& [name, body] : instances)
        add(*body);
    for (const auto& [id, body] : committed)
        add(*body);
    bodyBvh.Build(boxes);
    dirty = false;
}

// Call with the mutex held, before the body is moved, hidden or destroyed. A body that is in
// neither the list nor the tree, such as a hidden one, passes through unchanged.
void Scene::LeaveHierarchy(const Body& body) const {
    // A dirty hierarchy is rebuilt from the maps before its next use, so there is nothing to keep
    // up to date.
    if (dirty)
        return;
    if (body.inRecent) {
        recent.erase(std::find(recent.begin(), recent.end(), &body));
        body.inRecent = false;
    } else if (body.treeIndex < bodies.size() && bodies[body.treeIndex] == &body) {
        // The slot is emptied rather than erased, because erasing would shift the indices of the
        // bodies after it away from the tree's. With 10 bodies in the tree, the fifth removal is
        // still tolerated (10 > 10 is false) and the sixth marks it dirty.
        bodies[body.treeIndex] = nullptr;
        // A tree mostly of holes costs more to walk than to build again.
        if (2 * ++removedFromTree > bodies.size())
            dirty = true;
    }
    body.treeIndex = Body::kNotInTree;
}

// Reads the body's visibility and extent as they are now, so it comes after the change. The body
// must not be in the hierarchy already, or it would be listed twice.
void Scene::JoinHierarchy(const Body& body) const {
    if (dirty || !body.visible || body.extent.isEmpty())
        return;
    // New and moved bodies wait in a short list searched one by one, so that placing models one
    // after another, with a pick between each, does not rebuild the tree every time; the list is
    // folded into the tree once it grows past a small share of it.
    recent.push_back(&body);
    body.inRecent = true;
    // For a tree of 1600 bodies the limit is 32 + 100 = 132, so the 133rd waiting body marks it
    // dirty. With an empty tree, the 33rd does.
    if (recent.size() > kRecentMinimum + bodies.size() / 16)
        dirty = true;
}

// The caller holds the mutex. `search` is a copy of the ray whose tMax shrinks to the nearest hit
// so far, so later candidates have to be nearer to count.
PickHit Scene::PickLocked(const Ray& ray, unsigned targets, const PickExclusions& exclusions) const {
    RebuildIfDirty();
    PickHit best;
    Ray search = ray;
    if (targets & (kPickInstances | kPickCommitted)) {
        auto test = [&](const Body& body, Ray& r) {
            // Target and exclusion checks come before the triangle test, so an excluded body
            // neither costs an intersection nor hides what lies behind it.
            if (body.kind == HitKind::Instance) {
                if (!(targets & kPickInstances) || exclusions.instanceNames.count(body.name))
                    return;
            } else if (!(targets & kPickCommitted) || exclusions.objectIds.count(body.objectId)) {
                return;
            }
            double t;
            // The comparison is strict: of two bodies hit at the same t, the one tested first is
            // kept.
            if (body.Intersect(r, t) && t < r.tMax) {
                r.tMax = t;
                best.kind = body.kind;
                best.name = body.name;
                best.objectId = body.objectId;
                best.t = t;
            }
        };
        // The recent ones first: a near hit among them lets the tree skip what lies beyond it.
        for (const Body* body : recent) {
            double enter, exit;
            if (IntersectBox(search, body->extent, enter, exit))
                test(*body, search);
        }
        bodyBvh.Traverse(search, [&](std::uint32_t index, Ray& r) {
            // Null marks a body that has left since the tree was built; its box is still in the
            // tree.
            if (const Body* body = bodies[index])
                test(*body, r);
        });
    }
    double t;
    if ((targets & kPickGround) && ground.Intersect(search, t)) {
        // The ground was given the ray already shortened to the nearest body, so its hit replaces
        // that body's. Starting from a fresh PickHit clears the body's name and id.
        best = PickHit();
        best.kind = HitKind::Ground;
        best.t = t;
    }
    if (best)
        best.point = ray.At(best.t);
    return best;
}

PickHit Scene::Pick(const Ray& ray, unsigned targets, const PickExclusions& exclusions) const {
    std::lock_guard<std::mutex> lock(mutex);
    return PickLocked(ray, targets, exclusions);
}

PickHit Scene::PickAtScreen(double fx, double fy, unsigned targets, const PickExclusions& exclusions) const {
    std::lock_guard<std::mutex> lock(mutex);
    return PickLocked(ViewFrame(camera, width, height).RayThrough(fx, fy), targets, exclusions);
}

PickHit Scene::PickAtCursor(unsigned targets, const PickExclusions& exclusions) const {
    std::lock_guard<std::mutex> lock(mutex);
    // Pixels become screen fractions: a cursor at (320, 240) in a 1280 by 960 view gives (0.25,
    // 0.25).
    const Ray ray = ViewFrame(camera, width, height).RayThrough(cursor.x() / width, cursor.y() / height);
    return PickLocked(ray, targets, exclusions);
}

PickHit Scene::SurfaceAt(const Eigen::Vector3d& point, unsigned targets,
                         const PickExclusions& exclusions) const {
    std::lock_guard<std::mutex> lock(mutex);
    // PickLocked would rebuild too, but the tree's bounds and the recent list are read before that
    // call.
    RebuildIfDirty();
    double top = std::max(point.z(), ground.MaxHeight());
    // The bounds may still cover bodies that have left the tree; that only starts the ray higher
    // and does not change what it meets.
    if (!bodyBvh.Empty())
        top = std::max(top, bodyBvh.Bounds().max().z());
    for (const Body* body : recent)
        top = std::max(top, body->extent.max().z());
    Ray ray;
    // The extra metre puts the highest surface ahead of the origin and not on it. With a roof at
    // 12 as the highest thing, the ray starts at 13 and meets the roof at t = 1.
    ray.origin = Eigen::Vector3d(point.x(), point.y(), top + 1.0);
    ray.direction = -Eigen::Vector3d::UnitZ();
    ray.tMin = 0.0;
    PickHit hit = PickLocked(ray, targets, exclusions);
    if (hit)
        hit.point = Eigen::Vector3d(point.x(), point.y(), hit.point.z());
    return hit;
}

// Runs without the scene's lock. The matrix is checked first, so a bad one costs no file read, and
// `body` is untouched on failure.
bool Scene::MakeBody(const std::string& path, const Eigen::Matrix4d& matrix, Body& body, std::string* error) {
    if (!ValidPlacement(matrix, error))
        return false;
    std::shared_ptr<const GlbModel> model;
    if (!cache.Load(path, model, error))
        return false;
    body.path = path;
    body.model = std::move(model);
    body.Place(matrix);
    return true;
}

bool Scene::CreateInstance(const std::string& path, const Eigen::Matrix4d& matrix, std::string& name,
                           std::string* error) {
    auto body = std::make_unique<Body>();
    // The file is read before the lock is taken: parsing a large model must not stall the view.
    if (!MakeBody(path, matrix, *body, error))
        return false;
    return AddInstance(std::move(body), name);
}

bool Scene::CreateDrawnInstance(const std::string& path, const Eigen::Matrix4d& matrix,
                                const Eigen::AlignedBox3d& modelBounds, std::string& name,
                                std::string* error) {
    // The path is only stored, so a file that does not exist goes unnoticed here.
    if (!ValidPlacement(matrix, error))
        return false;
    // The box's corners stand for the model: they give its extent under any matrix, and without
    // triangles nothing is picked.
    auto stand = std::make_shared<GlbModel>();
    if (!modelBounds.isEmpty())
        for (int corner = 0; corner < 8; ++corner)
            stand->vertices.push_back(
                modelBounds.corner(static_cast<Eigen::AlignedBox3d::CornerType>(corner)).cast<float>());
    stand->bounds = modelBounds;
    auto body = std::make_unique<Body>();
    body->path = path;
    body->model = std::move(stand);
    body->Place(matrix);
    return AddInstance(std::move(body), name);
}

bool Scene::AddInstance(std::unique_ptr<Body> body, std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    body->kind = HitKind::Instance;
    // Numbers are not reused after a deletion, so an old name never comes to mean a newer
    // instance.
    body->sequence = nextInstance++;
    body->name = "glb_" + std::to_string(body->sequence);
    name = body->name;
    // The reference is taken before the pointer is moved into the map; it stays valid because only
    // ownership moves, not the body.
    const Body& made = *body;
    instances.emplace(name, std::move(body));
    instanceOrder.emplace(made.sequence, &made);
    JoinHierarchy(made);
    instancesRevision.Bump();
    return true;
}

bool Scene::TransformInstance(const std::string& name, const Eigen::Matrix4d& matrix, std::string* error) {
    if (!ValidPlacement(matrix, error))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = instances.find(name);
    if (it == instances.end())
        return Fail(error, "no glb instance is named " + name);
    // Leaving and joining moves a body from the tree into the recent list, so dragging one
    // instance leaves a single hole however often it is moved, until the next rebuild.
    LeaveHierarchy(*it->second);
    it->second->Place(matrix);
    JoinHierarchy(*it->second);
    instancesRevision.Bump();
    return true;
}

bool Scene::DeleteInstance(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = instances.find(name);
    if (it == instances.end())
        return false;
    // The hierarchy and the creation order are cleared first: both hold raw pointers, and the
    // sequence is read from the body that the last erase destroys.
    LeaveHierarchy(*it->second);
    instanceOrder.erase(it->second->sequence);
    instances.erase(it);
    instancesRevision.Bump();
    return true;
}

bool Scene::InstanceExtent(const std::string& name, Eigen::Vector3d& min, Eigen::Vector3d& max) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = instances.find(name);
    // A hidden instance still reports its extent; `min` and `max` are left alone on failure.
    if (it == instances.end() || it->second->extent.isEmpty())
        return false;
    min = it->second->extent.min();
    max = it->second->extent.max();
    return true;
}

bool Scene::SetInstanceVisible(const std::string& name, bool visible) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = instances.find(name);
    if (it == instances.end())
        return false;
    LeaveHierarchy(*it->second);
    it->second->visible = visible;
    // Does nothing for a body now hidden, which is how hidden instances stay out of picks. Setting
    // the value it already has still gives a new revision.
    JoinHierarchy(*it->second);
    instancesRevision.Bump();
    return true;
}

namespace {

// Takes the fields one by one because Body is private to Scene and cannot be named in a free
// function.
InstanceInfo InfoOf(const std::string& name, const std::string& path, const Eigen::Matrix4d& matrix,
                    const Eigen::AlignedBox3d& extent, bool visible) {
    InstanceInfo info;
    info.name = name;
    info.path = path;
    info.matrix = matrix;
    info.extent = extent;
    info.visible = visible;
    return info;
}

} // namespace

bool Scene::GetInstance(const std::string& name, InstanceInfo& info) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = instances.find(name);
    if (it == instances.end())
        return false;
    const Body& body = *it->second;
    info = InfoOf(body.name, body.path, body.matrix, body.extent, body.visible);
    return true;
}

std::vector<InstanceInfo> Scene::Instances() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<InstanceInfo> result;
    result.reserve(instanceOrder.size());
    // Walks the order map, since the unordered map of instances has no order of its own.
    for (const auto& [sequence, body] : instanceOrder)
        result.push_back(InfoOf(body->name, body->path, body->matrix, body->extent, body->visible));
    return result;
}

std::size_t Scene::InstanceCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return instances.size();
}

bool Scene::AddCommittedObject(int objectId, const std::string& name, const std::string& path,
                               const Eigen::Matrix4d& matrix, std::string* error) {
    auto body = std::make_unique<Body>();
    if (!MakeBody(path, matrix, *body, error))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    body->kind = HitKind::CommittedObject;
    body->objectId = objectId;
    body->name = name;
    // Creates an empty slot for a new id. For a known id the old body must leave the hierarchy
    // before the assignment destroys it; a highlight is kept by id and so carries over to the
    // replacement.
    std::unique_ptr<Body>& slot = committed[objectId];
    if (slot)
        LeaveHierarchy(*slot);
    slot = std::move(body);
    JoinHierarchy(*slot);
    committedRevision.Bump();
    return true;
}

bool Scene::RemoveCommittedObject(int objectId) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = committed.find(objectId);
    if (it == committed.end())
        return false;
    LeaveHierarchy(*it->second);
    committed.erase(it);
    committedRevision.Bump();
    // Keeps the highlighted ids a subset of the committed ones, so an object added later under
    // this id does not start out highlighted.
    if (highlighted.erase(objectId))
        highlightsRevision.Bump();
    return true;
}

void Scene::ClearCommittedObjects() {
    std::lock_guard<std::mutex> lock(mutex);
    committed.clear();
    committedRevision.Bump();
    if (!highlighted.empty()) {
        highlighted.clear();
        highlightsRevision.Bump();
    }
    // The tree and the recent list may still point at the destroyed bodies, so this must be set
    // before the lock is released.
    dirty = true;
}

namespace {

CommittedObjectInfo CommittedInfoOf(const SceneItem& item) {
    CommittedObjectInfo info;
    info.objectId = item.objectId;
    info.name = item.name;
    info.path = item.path;
    info.matrix = item.matrix;
    info.extent = item.extent;
    info.highlighted = item.highlighted;
    return info;
}

} // namespace

bool Scene::GetCommittedObject(int objectId, CommittedObjectInfo& info) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = committed.find(objectId);
    if (it == committed.end())
        return false;
    const Body& body = *it->second;
    info = CommittedInfoOf({body.name, body.objectId, body.path, body.matrix, body.extent, true,
                            highlighted.count(objectId) != 0});
    return true;
}

std::vector<CommittedObjectInfo> Scene::CommittedObjects() const {
    std::vector<CommittedObjectInfo> result;
    // The walk takes the lock itself; locking here as well would deadlock.
    ForEachCommitted([&](const SceneItem& item) { result.push_back(CommittedInfoOf(item)); });
    return result;
}

std::uint64_t Scene::WalkInstances(ItemVisitor call, void* visit) const {
    std::lock_guard<std::mutex> lock(mutex);
    // The item holds references into the body and lives only for the call, so a visitor has to
    // copy what it wants to keep.
    for (const auto& [sequence, body] : instanceOrder)
        call(visit, {body->name, 0, body->path, body->matrix, body->extent, body->visible, false});
    return instancesRevision.Get();
}

// The highlights are a set ordered by id, as the objects are: one pass along both.
std::uint64_t Scene::WalkCommitted(ItemVisitor call, void* visit) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto lit = highlighted.begin();
    for (const auto& [id, body] : committed) {
        // Both sequences ascend, so `lit` never goes back. With highlights {3, 7} and objects 3,
        // 5, 7, it stays on 3 for the first, steps to 7 at 5 without a match, and matches at 7.
        while (lit != highlighted.end() && *lit < id)
            ++lit;
        const bool isLit = lit != highlighted.end() && *lit == id;
        call(visit, {body->name, body->objectId, body->path, body->matrix, body->extent, true, isLit});
    }
    // Read while the lock is still held, so the stamp belongs to what was visited.
    return std::max(committedRevision.Get(), highlightsRevision.Get());
}

std::uint64_t SceneRevisions::Latest() const {
    // The maximum is enough because all stamps come from one growing counter: a new stamp for one
    // part exceeds those handed out before it.
    return std::max({view, cursor, origin, ground, instances, committed, highlights, overlays});
}

SceneRevisions Scene::Revisions() const {
    SceneRevisions r;
    r.view = viewRevision.Get();
    r.cursor = cursorRevision.Get();
    r.origin = originRevision.Get();
    r.ground = groundRevision.Get();
    r.instances = instancesRevision.Get();
    r.committed = committedRevision.Get();
    r.highlights = highlightsRevision.Get();
    r.overlays = overlays.LatestRevision();
    return r;
}

// The caller holds the mutex. Both kinds of body are offered, and the visitor picks out the kind
// it wants.
template <class Visit>
void Scene::ForCentresInRect(const Eigen::Vector2d& a, const Eigen::Vector2d& b, Visit&& visit) const {
    const ViewFrame frame(camera, width, height);
    // The corners may come in either order: (300, 50) and (100, 200) give low (100, 50) and high
    // (300, 200).
    const Eigen::Vector2d low = a.cwiseMin(b), high = a.cwiseMax(b);
    auto inside = [&](const Body& body) {
        if (!body.visible || body.extent.isEmpty())
            return false;
        Eigen::Vector2d pixel;
        if (!frame.Project(body.extent.center(), pixel))
            return false;
        return pixel.x() >= low.x() && pixel.x() <= high.x() && pixel.y() >= low.y() && pixel.y() <= high.y();
    };
    for (const auto& [name, body] : instances)
        if (inside(*body))
            visit(*body);
    for (const auto& [id, body] : committed)
        if (inside(*body))
            visit(*body);
}

std::vector<std::string> Scene::InstancesInRect(const Eigen::Vector2d& cornerA,
                                                const Eigen::Vector2d& cornerB) const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> names;
    ForCentresInRect(cornerA, cornerB, [&](const Body& body) {
        if (body.kind == HitKind::Instance)
            names.push_back(body.name);
    });
    // Instances come out of an unordered map, so they are sorted here. The order is that of text,
    // with glb_10 before glb_2.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<CommittedRef> Scene::CommittedInRect(const Eigen::Vector2d& cornerA,
                                                 const Eigen::Vector2d& cornerB) const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<CommittedRef> found;
    ForCentresInRect(cornerA, cornerB, [&](const Body& body) {
        if (body.kind == HitKind::CommittedObject)
            found.push_back({body.objectId, body.name});
    });
    return found; // the committed map is ordered by id
}

bool Scene::Highlight(int objectId) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!committed.count(objectId))
        return false;
    // An object already highlighted still returns true but gets no new revision, so readers are
    // not made to refresh for nothing.
    if (highlighted.insert(objectId).second)
        highlightsRevision.Bump();
    return true;
}

bool Scene::Unhighlight(int objectId) {
    std::lock_guard<std::mutex> lock(mutex);
    if (highlighted.erase(objectId) == 0)
        return false;
    highlightsRevision.Bump();
    return true;
}

void Scene::UnhighlightAll() {
    std::lock_guard<std::mutex> lock(mutex);
    // With nothing highlighted the revision stays as it is.
    if (highlighted.empty())
        return;
    highlighted.clear();
    highlightsRevision.Bump();
}

bool Scene::IsHighlighted(int objectId) const {
    std::lock_guard<std::mutex> lock(mutex);
    return highlighted.count(objectId) != 0;
}

std::vector<int> Scene::Highlighted() const {
    std::lock_guard<std::mutex> lock(mutex);
    return {highlighted.begin(), highlighted.end()};
}

} // namespace Sandbox
