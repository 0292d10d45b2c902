// The sandbox host's 3D scene: view and camera, ground, glb instances, committed objects, picking, box
// selection, highlights, overlays and the cursor, in z-up scene metres.
#pragma once

#include "sandbox/scene/Bvh.h"
#include "sandbox/scene/Camera.h"
#include "sandbox/scene/GlbCache.h"
#include "sandbox/scene/Ground.h"
#include "sandbox/scene/Overlay.h"
#include "sandbox/scene/Revision.h"

#include <Eigen/Geometry>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace Sandbox {

// What a pick may hit.
enum PickTarget : unsigned {
    kPickInstances = 1u << 0,
    kPickCommitted = 1u << 1,
    kPickGround = 1u << 2,
    kPickAll = kPickInstances | kPickCommitted | kPickGround,
};

struct PickExclusions {
    std::set<std::string> instanceNames;
    std::set<int> objectIds;
};

enum class HitKind { None, Instance, CommittedObject, Ground };

struct PickHit {
    HitKind kind = HitKind::None;
    std::string name; // instance name, or the committed object's name
    int objectId = 0; // committed objects only
    Eigen::Vector3d point = Eigen::Vector3d::Zero();
    double t = 0.0; // ray parameter of the hit (the depth along the view for view rays)

    explicit operator bool() const { return kind != HitKind::None; }
};

struct InstanceInfo {
    std::string name;
    std::string path;
    Eigen::Matrix4d matrix = Eigen::Matrix4d::Identity();
    Eigen::AlignedBox3d extent; // empty for a model without triangles
    bool visible = true;
};

struct CommittedObjectInfo {
    int objectId = 0;
    std::string name;
    std::string path;
    Eigen::Matrix4d matrix = Eigen::Matrix4d::Identity();
    Eigen::AlignedBox3d extent;
    bool highlighted = false;
};

struct CommittedRef {
    int objectId = 0;
    std::string name;
};

// One instance or committed object as a walk over the scene sees it: references into the scene, valid
// only during the visit.
struct SceneItem {
    const std::string& name;
    int objectId; // committed objects only
    const std::string& path;
    const Eigen::Matrix4d& matrix;
    const Eigen::AlignedBox3d& extent;
    bool visible;     // instances may be hidden; committed objects are always shown
    bool highlighted; // committed objects only
};

// The stamp of the latest change to each part of the scene (see Revision.h): every call that changes a
// part, or may have, gives it a new stamp. The stamps of two scenes never agree.
struct SceneRevisions {
    std::uint64_t view = 0;       // camera and view size
    std::uint64_t cursor = 0;     // the cursor's position
    std::uint64_t origin = 0;     // the local origin
    std::uint64_t ground = 0;     // flat height or height field
    std::uint64_t instances = 0;  // created, moved, deleted, shown or hidden
    std::uint64_t committed = 0;  // added, replaced, removed or cleared
    std::uint64_t highlights = 0; // highlighted or not, also by removing the object
    std::uint64_t overlays = 0;   // styles, overlays and their lines

    // Changes whenever anything in the scene does.
    std::uint64_t Latest() const;
};

class Scene {
public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // View and camera.
    bool SetViewSize(int width, int height, std::string* error = nullptr);
    int ViewWidth() const;
    int ViewHeight() const;
    bool SetCamera(const Camera& camera, std::string* error = nullptr);
    Camera GetCamera() const;
    ViewFrame Frame() const;

    // Ground.
    void SetFlatGround(double height);
    bool LoadGroundHeightField(const std::string& path, std::string* error = nullptr);
    double GroundHeightAt(double x, double y) const;
    // The height field's box (empty for flat ground) and the lowest and highest ground anywhere.
    void GroundShape(Eigen::AlignedBox3d& grid, double& lowest, double& highest) const;

    // The scene's local origin: scene coordinates are absolute; the origin is what the host reports to
    // callers that keep coordinates relative to it.
    void SetLocalOrigin(const Eigen::Vector3d& origin);
    void ClearLocalOrigin();
    bool HasLocalOrigin() const;
    Eigen::Vector3d LocalOrigin() const; // zero when there is none

    // Cursor in view pixels. MouseMoveDelta is the movement of the latest cursor move, in pixels
    // (x to the right, y downwards): the change from the position before it, however often it is
    // asked; zero before the first move.
    void SetCursor(const Eigen::Vector2d& pixel);
    Eigen::Vector2d Cursor() const;
    Eigen::Vector2d MouseMoveDelta() const;

    // Screen fractions (0..1, y down) to rays, and scene points to pixels.
    Ray ScreenRay(double fx, double fy) const;
    bool ProjectToScreen(const Eigen::Vector3d& point, Eigen::Vector2d& pixel) const;
    // The scene point under a screen position: the nearest surface, or the point on the far clip
    // plane where nothing is hit (as a depth buffer reads). False only outside the view.
    bool ScenePointAtScreen(double fx, double fy, Eigen::Vector3d& point) const;

    // Picking: the nearest hit among the targets, skipping excluded and hidden things.
    PickHit Pick(const Ray& ray, unsigned targets = kPickAll, const PickExclusions& exclusions = {}) const;
    PickHit PickAtScreen(double fx, double fy, unsigned targets = kPickAll,
                         const PickExclusions& exclusions = {}) const;
    PickHit PickAtCursor(unsigned targets = kPickAll, const PickExclusions& exclusions = {}) const;
    // The topmost surface at the point's x and y, found by a ray straight down from above everything.
    PickHit SurfaceAt(const Eigen::Vector3d& point, unsigned targets = kPickAll,
                      const PickExclusions& exclusions = {}) const;

    // glb instances. Create reads the file through the cache and names the instance; the matrix is
    // affine and finite. TransformInstance replaces the instance's matrix (it does not multiply).
    bool CreateInstance(const std::string& path, const Eigen::Matrix4d& matrix, std::string& name,
                        std::string* error = nullptr);
    // An instance only to be drawn, for a scene made for one picture: its extent is the given box of the
    // file's model, and no ray meets it. The file is not read (the picture's renderer reads it), so a
    // large model is not held a second time with its picking hierarchy.
    bool CreateDrawnInstance(const std::string& path, const Eigen::Matrix4d& matrix,
                             const Eigen::AlignedBox3d& modelBounds, std::string& name,
                             std::string* error = nullptr);
    bool TransformInstance(const std::string& name, const Eigen::Matrix4d& matrix,
                           std::string* error = nullptr);
    bool DeleteInstance(const std::string& name);
    // The world-space axis-aligned box of the instance's triangles. False for an unknown name or a
    // model without triangles.
    bool InstanceExtent(const std::string& name, Eigen::Vector3d& min, Eigen::Vector3d& max) const;
    bool SetInstanceVisible(const std::string& name, bool visible);
    bool GetInstance(const std::string& name, InstanceInfo& info) const;
    std::vector<InstanceInfo> Instances() const; // in creation order
    std::size_t InstanceCount() const;

    // Committed objects of the scene library, mirrored into the view: pickable and box-selectable.
    // Adding an id that exists replaces that object.
    bool AddCommittedObject(int objectId, const std::string& name, const std::string& path,
                            const Eigen::Matrix4d& matrix, std::string* error = nullptr);
    bool RemoveCommittedObject(int objectId);
    void ClearCommittedObjects();
    bool GetCommittedObject(int objectId, CommittedObjectInfo& info) const;
    std::vector<CommittedObjectInfo> CommittedObjects() const; // by object id

    // Box selection: the visible instances (by name, sorted) and committed objects (by id) whose
    // extent's centre projects into the pixel rectangle between the two corners (edges included).
    std::vector<std::string> InstancesInRect(const Eigen::Vector2d& cornerA,
                                             const Eigen::Vector2d& cornerB) const;
    std::vector<CommittedRef> CommittedInRect(const Eigen::Vector2d& cornerA,
                                              const Eigen::Vector2d& cornerB) const;

    // Highlights of committed objects, by object id.
    bool Highlight(int objectId);
    bool Unhighlight(int objectId);
    void UnhighlightAll();
    bool IsHighlighted(int objectId) const;
    std::vector<int> Highlighted() const;

    // Read without the scene's lock; a consistent set only while nothing changes.
    SceneRevisions Revisions() const;

    // Walks under one lock and copies nothing: visit(const SceneItem&) for every instance in creation
    // order (hidden ones too), or for every committed object by id. The visit must not call the scene,
    // whose lock it holds. Returns the revision of what it walked (instances, or the later of the committed
    // objects' and the highlights'), as it was during the walk.
    template <class Visit> std::uint64_t ForEachInstance(Visit visit) const {
        return WalkInstances(&Call<Visit>, &visit);
    }
    template <class Visit> std::uint64_t ForEachCommitted(Visit visit) const {
        return WalkCommitted(&Call<Visit>, &visit);
    }

    OverlayStore& Overlays() { return overlays; }
    const OverlayStore& Overlays() const { return overlays; }
    GlbCache& Cache() { return cache; }

private:
    struct Body;
    using ItemVisitor = void (*)(void* visit, const SceneItem& item);
    template <class Visit> static void Call(void* visit, const SceneItem& item) {
        (*static_cast<Visit*>(visit))(item);
    }
    std::uint64_t WalkInstances(ItemVisitor call, void* visit) const;
    std::uint64_t WalkCommitted(ItemVisitor call, void* visit) const;
    bool MakeBody(const std::string& path, const Eigen::Matrix4d& matrix, Body& body, std::string* error);
    bool AddInstance(std::unique_ptr<Body> body, std::string& name);
    void RebuildIfDirty() const;
    // Keep the hierarchy up to date for one body that goes, comes or moves.
    void LeaveHierarchy(const Body& body) const;
    void JoinHierarchy(const Body& body) const;
    PickHit PickLocked(const Ray& ray, unsigned targets, const PickExclusions& exclusions) const;
    template <class Visit>
    void ForCentresInRect(const Eigen::Vector2d& a, const Eigen::Vector2d& b, Visit&& visit) const;

    mutable std::mutex mutex;
    int width = kDefaultViewWidth, height = kDefaultViewHeight;
    Camera camera;
    Ground ground;
    std::optional<Eigen::Vector3d> localOrigin;
    Eigen::Vector2d cursor = Eigen::Vector2d::Zero();
    Eigen::Vector2d lastMove = Eigen::Vector2d::Zero();

    std::unordered_map<std::string, std::unique_ptr<Body>> instances;
    std::map<std::uint64_t, const Body*> instanceOrder; // by creation sequence
    std::map<int, std::unique_ptr<Body>> committed;
    std::set<int> highlighted;
    std::uint64_t nextInstance = 1;

    // Everything pickable in one hierarchy over world boxes, rebuilt lazily when it has too many holes
    // or too many recent bodies beside it. `bodies` holds the tree's bodies by index (null for one
    // gone since the build); `recent` those added or moved since.
    static constexpr std::size_t kRecentMinimum = 32;
    mutable bool dirty = true;
    mutable std::vector<const Body*> bodies;
    mutable std::vector<const Body*> recent;
    mutable std::size_t removedFromTree = 0;
    mutable Bvh bodyBvh;

    Revision viewRevision, cursorRevision, originRevision, groundRevision, instancesRevision,
        committedRevision, highlightsRevision;

    OverlayStore overlays;
    GlbCache cache;
};

} // namespace Sandbox
