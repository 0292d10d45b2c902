// The live view: its frames, the look at the scene that decides when to draw one, the person's input
// as the host's messages and input state, and the camera navigation around them.
#include "desktop/ViewWidget.h"

#include "desktop/QtInput.h"

#include "sandbox/host/HostSandbox.h"
#include "sandbox/scene/Render.h"

#include "platform/Input.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QPainter>
#include <QPainterPath>
#include <QSurfaceFormat>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace Desktop {
namespace {

// A press the pointer leaves by no more than this is a click; beyond it the press is a drag.
constexpr double kClickSlop = 4.0;
constexpr int kTickMilliseconds = 16;
constexpr double kOrbitRadiansPerPixel = 0.4 * std::numbers::pi / 180.0;
// Orbiting stops short of straight down, where turning about the vertical would show nothing.
constexpr double kHighestElevation = 89.9 * std::numbers::pi / 180.0;
constexpr double kLowestElevation = 1.0 * std::numbers::pi / 180.0;
constexpr double kZoomPerWheelStep = 0.8;

// The buttons the view takes; others (back, forward) are left to the window.
bool IsViewButton(Qt::MouseButton button) {
    return button == Qt::LeftButton || button == Qt::RightButton || button == Qt::MiddleButton;
}

bool SameCamera(const Sandbox::Camera& a, const Sandbox::Camera& b) {
    return a.eye == b.eye && a.target == b.target && a.fovYDegrees == b.fovYDegrees &&
           a.nearClip == b.nearClip && a.farClip == b.farClip;
}

// The pen of an overlay line: its colour, width and 16-pixel pattern (bit i lights pixel i along the
// line). Qt's dashes start lit, so the pattern is turned to begin at its first lit pixel and the dash
// offset turns it back.
QPen OverlayPen(const Sandbox::OverlaySegment& segment) {
    QPen pen(QColor(segment.rgb[0], segment.rgb[1], segment.rgb[2], segment.alpha));
    pen.setWidth(segment.width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    const std::uint16_t pattern = segment.pattern;
    if (pattern == 0xFFFF || pattern == 0)
        return pen;
    auto lit = [pattern](int i) { return (pattern >> (i % 16)) & 1u; };
    int first = 0;
    while (!lit(first))
        ++first;
    QList<qreal> dashes;
    int run = 0;
    unsigned state = 1;
    for (int i = 0; i < 16; ++i) {
        if (lit(first + i) == state) {
            ++run;
            continue;
        }
        dashes.append(static_cast<qreal>(run) / segment.width);
        state = lit(first + i);
        run = 1;
    }
    dashes.append(static_cast<qreal>(run) / segment.width);
    if (dashes.size() % 2)
        dashes.append(0); // ends lit: a gap of nothing closes the dash
    pen.setDashPattern(dashes);
    pen.setDashOffset(static_cast<qreal>((16 - first) % 16) / segment.width);
    return pen;
}

} // namespace

CViewWidget::CViewWidget(Sandbox::CSandboxHost& host, QWidget* parent) : QOpenGLWidget(parent), host(host) {
    // The drawer's shaders are GLSL 3.30; four samples as the offscreen pictures have.
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setSamples(4);
    setFormat(format);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    startCamera = host.GetScene().GetCamera();
    knownCamera = startCamera;
    connect(&ticker, &QTimer::timeout, this, &CViewWidget::Tick);
    ticker.start(kTickMilliseconds);
}

CViewWidget::~CViewWidget() {
    ReleaseGl();
    // The base class destroys the context after this object's members are gone.
    if (QOpenGLContext* current = context())
        disconnect(current, nullptr, this, nullptr);
}

void CViewWidget::SetFixedViewSize(int width, int height) {
    fixedSize = true;
    std::string error;
    if (!host.SetViewSize(width, height, &error))
        qWarning("the view cannot be %d x %d: %s", width, height, error.c_str());
    const Sandbox::Scene& scene = host.GetScene();
    setFixedSize(scene.ViewWidth(), scene.ViewHeight());
}

void CViewWidget::SetResizable() {
    fixedSize = false;
    setMinimumSize(64, 48);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // The scene takes the widget's size once the window has laid it out (resizeEvent).
}

void CViewWidget::FollowViewSize() {
    const Sandbox::Scene& scene = host.GetScene();
    const QSize viewSize(scene.ViewWidth(), scene.ViewHeight());
    if (fixedSize) {
        if (size() != viewSize || minimumSize() != viewSize || maximumSize() != viewSize)
            setFixedSize(viewSize);
    } else if (size() != viewSize && isVisible()) {
        std::string error;
        if (!host.SetViewSize(width(), height(), &error))
            qWarning("the view cannot be %d x %d: %s", width(), height(), error.c_str());
    }
}

QSize CViewWidget::sizeHint() const {
    const Sandbox::Scene& scene = host.GetScene();
    return QSize(scene.ViewWidth(), scene.ViewHeight());
}

void CViewWidget::SceneChanged() {
    redrawAsked = true;
    update();
}

void CViewWidget::initializeGL() {
    drawer = std::make_unique<Sandbox::CSceneDrawer>();
    stats = {};
    // A reparented widget gets a new context: the old one's objects go with it, while it is current.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &CViewWidget::ReleaseGl,
            Qt::UniqueConnection);
}

void CViewWidget::ReleaseGl() {
    if (!drawer)
        return;
    makeCurrent();
    drawer->Release();
    drawer.reset();
    doneCurrent();
}

void CViewWidget::paintGL() {
    ++frames;
    redrawAsked = false;
    shownSignature = SceneSignature();
    const qreal ratio = devicePixelRatioF();
    const int pixelsWide = std::max(1, static_cast<int>(std::lround(width() * ratio)));
    const int pixelsHigh = std::max(1, static_cast<int>(std::lround(height() * ratio)));
    if (!drawer)
        drawer = std::make_unique<Sandbox::CSceneDrawer>();
    std::string error;
    const bool drawn = drawer->Draw(host.GetScene(), pixelsWide, pixelsHigh, &error);
    stats = drawer->LastStats();
    drawError = drawn ? QString() : QString::fromStdString(error);

    // The painter below expects Qt's own state, not the drawer's.
    QOpenGLExtraFunctions* gl = context()->extraFunctions();
    gl->glBindVertexArray(0);
    gl->glUseProgram(0);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDisable(GL_POLYGON_OFFSET_FILL);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    if (!drawn) {
        gl->glViewport(0, 0, pixelsWide, pixelsHigh);
        gl->glClearColor(0.25f, 0.25f, 0.25f, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    PaintOverlays();
}

void CViewWidget::PaintOverlays() {
    const Sandbox::Scene& scene = host.GetScene();
    const int viewWidth = scene.ViewWidth(), viewHeight = scene.ViewHeight();
    const Sandbox::Camera camera = scene.GetCamera();
    const std::vector<Sandbox::OverlaySegment> segments =
        Sandbox::OverlaySegments(scene, camera, Sandbox::ViewFrame(camera, viewWidth, viewHeight));
    QPainter painter(this);
    // Hard pixels, as the pictures of the view have them.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.scale(static_cast<qreal>(width()) / viewWidth, static_cast<qreal>(height()) / viewHeight);
    // One path per line, so that its pattern runs on from piece to piece.
    QPainterPath path;
    const Sandbox::OverlaySegment* style = nullptr;
    auto flush = [&] {
        if (style && !path.isEmpty() && style->pattern != 0) {
            painter.setPen(OverlayPen(*style));
            painter.drawPath(path);
        }
        path = QPainterPath();
    };
    for (const Sandbox::OverlaySegment& segment : segments) {
        const QPointF a(segment.x0, segment.y0), b(segment.x1, segment.y1);
        if (segment.startsLine || !style) {
            flush();
            style = &segment;
            path.moveTo(a);
        } else if (path.currentPosition() != a) {
            path.moveTo(a); // a piece behind the near plane was left out
        }
        path.lineTo(b);
    }
    flush();
    if (!drawError.isEmpty()) {
        painter.resetTransform();
        painter.setPen(Qt::white);
        painter.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         "视图无法绘制：" + drawError);
    }
}

std::uint64_t CViewWidget::SceneSignature() const {
    // The scene stamps every change, so a look at it costs the same for ten objects or 100,000.
    return host.GetScene().Revisions().Latest();
}

void CViewWidget::Tick() {
    if (!isVisible())
        return;
    const Sandbox::Scene& scene = host.GetScene();
    FollowViewSize();
    const QPoint anchor = mapToGlobal(QPoint(0, 0));
    if (!anchorSent || anchor != screenAnchor) {
        anchorSent = true;
        screenAnchor = anchor;
        emit ViewMovedOnScreen(anchor);
    }
    // A camera another hand set (a script's camera statement) is where Home goes back to.
    const Sandbox::Camera camera = scene.GetCamera();
    if (!SameCamera(camera, knownCamera)) {
        knownCamera = camera;
        startCamera = camera;
    }
    const std::uint64_t signature = SceneSignature();
    if (redrawAsked || signature != shownSignature) {
        if (signature != shownSignature)
            ReportGroundPoint();
        update();
    }
}

void CViewWidget::resizeEvent(QResizeEvent* event) {
    QOpenGLWidget::resizeEvent(event);
    if (!fixedSize) {
        std::string error;
        if (!host.SetViewSize(width(), height(), &error))
            qWarning("the view cannot be %d x %d: %s", width(), height(), error.c_str());
    }
    redrawAsked = true;
}

void CViewWidget::showEvent(QShowEvent* event) {
    QOpenGLWidget::showEvent(event);
    anchorSent = false;
    Tick();
}

QPointF CViewWidget::ViewPixel(const QPointF& position) {
    // A script may have sized the view since the last look: widget pixels are view pixels once the
    // widget follows.
    FollowViewSize();
    const Sandbox::Scene& scene = host.GetScene();
    return QPointF(std::clamp(position.x(), 0.0, static_cast<double>(scene.ViewWidth())),
                   std::clamp(position.y(), 0.0, static_cast<double>(scene.ViewHeight())));
}

bool CViewWidget::MovePointer(const QPointF& pixel) {
    const Eigen::Vector2d cursor = host.Cursor();
    if (cursor.x() == pixel.x() && cursor.y() == pixel.y())
        return true;
    std::string error;
    if (!host.MoveMouse(pixel.x(), pixel.y(), &error)) {
        qWarning("the pointer cannot move: %s", error.c_str());
        return false;
    }
    ReportGroundPoint();
    return true;
}

void CViewWidget::ReportGroundPoint() {
    const Sandbox::Scene& scene = host.GetScene();
    const Eigen::Vector2d cursor = scene.Cursor();
    const Sandbox::PickHit hit = scene.PickAtScreen(cursor.x() / scene.ViewWidth(),
                                                    cursor.y() / scene.ViewHeight(), Sandbox::kPickGround);
    emit GroundPointChanged(static_cast<bool>(hit), hit.point.x(), hit.point.y(), hit.point.z());
}

void CViewWidget::SetCamera(const Sandbox::Camera& camera) {
    std::string error;
    if (!host.SetCamera(camera, &error)) {
        qWarning("the camera cannot move there: %s", error.c_str());
        return;
    }
    knownCamera = host.GetScene().GetCamera();
    cameraDragged = cameraDragged || leftDown;
    ReportGroundPoint();
    update();
}

void CViewWidget::Orbit(const QPointF& from, const QPointF& to) {
    Sandbox::Camera camera = host.GetScene().GetCamera();
    const Eigen::Vector3d offset = camera.eye - camera.target;
    const double distance = offset.norm();
    const double horizontal = std::hypot(offset.x(), offset.y());
    // Straight down the view has north up, as if the eye stood south of the target.
    double azimuth =
        horizontal > 1e-9 * distance ? std::atan2(offset.y(), offset.x()) : -std::numbers::pi / 2;
    double elevation = std::atan2(offset.z(), horizontal);
    azimuth -= (to.x() - from.x()) * kOrbitRadiansPerPixel;
    elevation = std::clamp(elevation + (to.y() - from.y()) * kOrbitRadiansPerPixel, kLowestElevation,
                           kHighestElevation);
    camera.eye = camera.target + distance * Eigen::Vector3d(std::cos(elevation) * std::cos(azimuth),
                                                            std::cos(elevation) * std::sin(azimuth),
                                                            std::sin(elevation));
    SetCamera(camera);
}

void CViewWidget::Pan(const QPointF& from, const QPointF& to) {
    const Sandbox::Scene& scene = host.GetScene();
    Sandbox::Camera camera = scene.GetCamera();
    const double viewWidth = scene.ViewWidth(), viewHeight = scene.ViewHeight();
    const Sandbox::ViewFrame frame(camera, scene.ViewWidth(), scene.ViewHeight());
    const double distance = (camera.target - camera.eye).norm();
    // The point of the target's level under the pointer stays under it, as if the ground were held.
    const double level = camera.target.z();
    auto onLevel = [&](const QPointF& pixel, Eigen::Vector3d& point) {
        const Sandbox::Ray ray = frame.RayThrough(pixel.x() / viewWidth, pixel.y() / viewHeight);
        if (std::abs(ray.direction.z()) < 1e-9)
            return false;
        const double t = (level - ray.origin.z()) / ray.direction.z();
        point = ray.At(t);
        return t > 0;
    };
    Eigen::Vector3d held, now, shift;
    // Near the horizon the held point runs off to infinity: there the view slides in its own plane.
    if (onLevel(from, held) && onLevel(to, now) && (held - now).norm() < 10.0 * distance) {
        shift = held - now;
    } else {
        const double metresPerPixel =
            2.0 * distance * std::tan(camera.fovYDegrees * std::numbers::pi / 360.0) / viewHeight;
        shift = (-(to.x() - from.x()) * frame.Right() + (to.y() - from.y()) * frame.Up()) * metresPerPixel;
    }
    camera.eye += shift;
    camera.target += shift;
    SetCamera(camera);
}

void CViewWidget::ShowTopView() {
    Sandbox::Camera camera = host.GetScene().GetCamera();
    const double distance = (camera.eye - camera.target).norm();
    camera.eye = camera.target + Eigen::Vector3d(0, 0, distance);
    SetCamera(camera);
}

void CViewWidget::ResetCamera() {
    SetCamera(startCamera);
}

void CViewWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPointF pixel = ViewPixel(event->position());
    if (leftDown && std::hypot(pixel.x() - leftPressPixel.x(), pixel.y() - leftPressPixel.y()) > kClickSlop)
        leftMoved = true;
    if (dragButton != Qt::NoButton) {
        const bool beyondSlop =
            std::hypot(pixel.x() - pressPixel.x(), pixel.y() - pressPixel.y()) > kClickSlop;
        if (drag == Drag::None && beyondSlop && !leftClaimed) {
            const bool panning = dragButton != Qt::LeftButton || panWithShift;
            drag = panning ? Drag::Pan : Drag::Orbit;
            lastPixel = pressPixel; // the whole movement counts, the slop too
        }
        if (drag == Drag::Orbit)
            Orbit(lastPixel, pixel);
        else if (drag == Drag::Pan)
            Pan(lastPixel, pixel);
        lastPixel = pixel;
    }
    std::string error;
    if (!host.MoveMouse(pixel.x(), pixel.y(), &error))
        qWarning("the pointer cannot move: %s", error.c_str());
    ReportGroundPoint();
}

void CViewWidget::mousePressEvent(QMouseEvent* event) {
    const QPointF pixel = ViewPixel(event->position());
    const Qt::MouseButton button = event->button();
    if (!IsViewButton(button)) {
        event->ignore();
        return;
    }
    MovePointer(pixel);
    if (dragButton == Qt::NoButton) {
        dragButton = button;
        drag = Drag::None;
        panWithShift = event->modifiers().testFlag(Qt::ShiftModifier);
        pressPixel = pixel;
        lastPixel = pixel;
    }
    if (button == Qt::LeftButton) {
        leftDown = true;
        leftMoved = false;
        leftPressPixel = pixel;
        cameraDragged = false;
        leftClaimed = host.PressLeft();
    } else {
        Platform::SetMouseButton(button == Qt::RightButton ? Platform::VK_RBUTTON : Platform::VK_MBUTTON,
                                 true);
    }
}

void CViewWidget::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF pixel = ViewPixel(event->position());
    const Qt::MouseButton button = event->button();
    if (!IsViewButton(button)) {
        event->ignore();
        return;
    }
    MovePointer(pixel);
    if (button == Qt::LeftButton) {
        const bool click =
            leftDown && !leftMoved && !cameraDragged &&
            std::hypot(pixel.x() - leftPressPixel.x(), pixel.y() - leftPressPixel.y()) <= kClickSlop;
        leftDown = false;
        leftClaimed = false;
        cameraDragged = false;
        host.ReleaseLeft(click);
    } else {
        Platform::SetMouseButton(button == Qt::RightButton ? Platform::VK_RBUTTON : Platform::VK_MBUTTON,
                                 false);
    }
    if (button == dragButton) {
        dragButton = Qt::NoButton;
        drag = Drag::None;
    }
}

void CViewWidget::wheelEvent(QWheelEvent* event) {
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) {
        event->ignore();
        return;
    }
    const Sandbox::Scene& scene = host.GetScene();
    Sandbox::Camera camera = scene.GetCamera();
    const QPointF pixel = ViewPixel(event->position());
    const double fx = pixel.x() / scene.ViewWidth(), fy = pixel.y() / scene.ViewHeight();
    // Towards what is under the pointer; over the sky, towards the point as deep as the target.
    const Sandbox::PickHit hit = scene.PickAtScreen(fx, fy);
    const Eigen::Vector3d point =
        hit ? hit.point : scene.ScreenRay(fx, fy).At((camera.target - camera.eye).norm());
    const double distance = (camera.eye - point).norm();
    if (!(distance > 0))
        return;
    const double nearest = std::max(0.5, 4.0 * camera.nearClip);
    const double farthest = 0.5 * camera.farClip;
    const double wanted = std::clamp(distance * std::pow(kZoomPerWheelStep, steps), nearest, farthest);
    const double factor = wanted / distance;
    if (std::abs(factor - 1.0) < 1e-9)
        return;
    camera.eye = point + (camera.eye - point) * factor;
    camera.target = point + (camera.target - point) * factor;
    SetCamera(camera);
}

void CViewWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Control || event->key() == Qt::Key_Shift) {
        if (!event->isAutoRepeat())
            Platform::SetKeyDown(event->key() == Qt::Key_Control ? Platform::VK_CONTROL : Platform::VK_SHIFT,
                                 true);
        return;
    }
    const int code = CQtInput::ScanCodeOfKeyEvent(event->key(), event->modifiers(), event->nativeScanCode());
    if (code > 0)
        host.Messages().SendKey(code);
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && event->key() == Qt::Key_T)
        ShowTopView();
    else if (plain && (event->key() == Qt::Key_Home || event->key() == Qt::Key_R))
        ResetCamera();
}

void CViewWidget::keyReleaseEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Control || event->key() == Qt::Key_Shift) && !event->isAutoRepeat())
        Platform::SetKeyDown(event->key() == Qt::Key_Control ? Platform::VK_CONTROL : Platform::VK_SHIFT,
                             false);
}

bool CViewWidget::focusNextPrevChild(bool) {
    return false; // Tab is a key of the view, as any other
}

} // namespace Desktop
