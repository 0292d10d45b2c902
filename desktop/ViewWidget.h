// The live 3D view of the sandbox host's scene in a Qt window: drawn through OpenGL when the scene
// changes, with the person's pointer, buttons and keys delivered to the module as a script's are.
#pragma once

#include "sandbox/render/SceneDrawer.h"
#include "sandbox/scene/Camera.h"

#include <QOpenGLWidget>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

namespace Sandbox {
class CSandboxHost;
}

namespace Desktop {

// View pixels are widget pixels. The module gets what the scenario runner gives it: pointer moves,
// the left button's halves (the box query on the press, the click on a release in place), the right
// and middle buttons and Ctrl and Shift as input state, keys as scan codes. The camera moves only
// where the module does not take the input: a left drag it did not claim orbits, a right or middle
// drag (or Shift with the left button) pans, the wheel zooms towards the point under the pointer,
// T looks straight down on the target, Home or R goes back to the camera the view started with (or
// the one another hand, a script's camera statement, set since); T, Home and R reach the module too.
class CViewWidget : public QOpenGLWidget {
    Q_OBJECT

public:
    explicit CViewWidget(Sandbox::CSandboxHost& host, QWidget* parent = nullptr);
    ~CViewWidget() override;

    // The scene's view becomes width x height; the widget takes that size and keeps following the
    // scene's (a played script's "view W H").
    void SetFixedViewSize(int width, int height);
    // The person sizes the widget; each size it takes becomes the scene's view size.
    void SetResizable();
    bool HasFixedViewSize() const { return fixedSize; }
    // Fixed: the widget takes the scene's view size; resizable: the scene takes the widget's.
    void FollowViewSize();

    // Frames drawn so far.
    std::uint64_t FrameCount() const { return frames; }
    // The drawer's counters after the latest frame (uploads count since the GL context was made).
    const Sandbox::CSceneDrawer::Stats& DrawStats() const { return stats; }
    // Why the latest frame could not be drawn; empty when it was.
    const QString& DrawError() const { return drawError; }
    // Where Home and R take the camera.
    const Sandbox::Camera& StartCamera() const { return startCamera; }

    QSize sizeHint() const override;

public slots:
    // Draws again on the next look at the scene, changed or not.
    void SceneChanged();
    void ShowTopView();
    void ResetCamera();

signals:
    // The ground point under the pointer, for the status bar.
    void GroundPointChanged(bool hit, double x, double y, double z);
    // The widget's top left on the screen moved: the anchor of the module's view window.
    void ViewMovedOnScreen(QPoint globalTopLeft);

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    enum class Drag { None, Orbit, Pan };

    void Tick();
    void ReleaseGl();
    void PaintOverlays();
    std::uint64_t SceneSignature() const;
    // The pointer in view pixels, inside the view.
    QPointF ViewPixel(const QPointF& widgetPosition);
    // Moves the host's pointer there when it is elsewhere; false when the host refused.
    bool MovePointer(const QPointF& pixel);
    void ReportGroundPoint();
    void SetCamera(const Sandbox::Camera& camera);
    void Orbit(const QPointF& from, const QPointF& to);
    void Pan(const QPointF& from, const QPointF& to);

    Sandbox::CSandboxHost& host;
    std::unique_ptr<Sandbox::CSceneDrawer> drawer;
    Sandbox::CSceneDrawer::Stats stats;
    QString drawError;
    QTimer ticker;
    std::uint64_t frames = 0;
    std::uint64_t shownSignature = 0;
    bool redrawAsked = true;
    bool fixedSize = false;
    QPoint screenAnchor;
    bool anchorSent = false;
    Sandbox::Camera startCamera;
    Sandbox::Camera knownCamera; // the scene's camera as the view last saw or set it

    // The left button: a release is a click when the pointer stayed within the slop of the press and
    // the camera did not move meanwhile.
    bool leftDown = false;
    bool leftClaimed = false; // the module took the left drag
    bool leftMoved = false;
    bool cameraDragged = false;
    QPointF leftPressPixel;
    // The button that began the gesture in hand; leaving its press by more than the slop drags.
    Qt::MouseButton dragButton = Qt::NoButton;
    Drag drag = Drag::None;
    bool panWithShift = false;
    QPointF pressPixel;
    QPointF lastPixel;
};

} // namespace Desktop
