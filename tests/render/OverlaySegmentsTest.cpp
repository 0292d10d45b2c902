// The overlays' lines as a live view paints them: projected to view pixels, cut at the near plane,
// with their style, and where each polyline starts.
#include "sandbox/scene/Render.h"

#include "platform/Guid.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Eigen::Vector3d;

// A view of 200 x 100 pixels from the origin towards +y with a 90-degree vertical field of view, so
// that a point (x, d, z) lands on pixel (100 + 50 x / d, 50 - 50 z / d).
class OverlaySegmentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        camera.eye = {0, 0, 0};
        camera.target = {0, 1, 0};
        camera.fovYDegrees = 90.0;
        camera.nearClip = 0.1;
        ASSERT_TRUE(scene.SetViewSize(200, 100));
        ASSERT_TRUE(scene.SetCamera(camera));
        style.red = 10;
        style.green = 20;
        style.blue = 30;
        style.alpha = 128;
        style.width = 2.6;
        style.pattern = 0x0F0F;
        scene.Overlays().DefineLineStyle(styleId, style);
        scene.Overlays().ShowOverlay(overlayId);
    }

    std::vector<Sandbox::OverlaySegment> Segments() const {
        return Sandbox::OverlaySegments(scene, camera, Sandbox::ViewFrame(camera, 200, 100));
    }

    Sandbox::Camera camera;
    Sandbox::Scene scene;
    Sandbox::LineStyle style;
    const Platform::GUID styleId = Platform::CreateGuid(), overlayId = Platform::CreateGuid();
};

TEST_F(OverlaySegmentsTest, ABoxInFrontProjectsToItsPixelRectangleInItsStyle) {
    // A closed outline 10 m ahead: x from -5 to 5, z from -2.5 to 2.5.
    ASSERT_TRUE(scene.Overlays().AddOverlayLines(
        {{-5, 10, -2.5}, {5, 10, -2.5}, {5, 10, 2.5}, {-5, 10, 2.5}, {-5, 10, -2.5}}));
    const std::vector<Sandbox::OverlaySegment> segments = Segments();
    ASSERT_EQ(segments.size(), 4u);
    const double expected[4][4] = {
        {75, 62.5, 125, 62.5}, {125, 62.5, 125, 37.5}, {125, 37.5, 75, 37.5}, {75, 37.5, 75, 62.5}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Sandbox::OverlaySegment& s = segments[i];
        EXPECT_NEAR(s.x0, expected[i][0], 1e-9);
        EXPECT_NEAR(s.y0, expected[i][1], 1e-9);
        EXPECT_NEAR(s.x1, expected[i][2], 1e-9);
        EXPECT_NEAR(s.y1, expected[i][3], 1e-9);
        EXPECT_EQ(s.startsLine, i == 0) << "one polyline: its pattern runs on round the corners";
        EXPECT_EQ((std::array<int, 3>{s.rgb[0], s.rgb[1], s.rgb[2]}), (std::array<int, 3>{10, 20, 30}));
        EXPECT_EQ(s.alpha, 128);
        EXPECT_EQ(s.width, 3);
        EXPECT_EQ(s.pattern, 0x0F0F);
    }
}

TEST_F(OverlaySegmentsTest, WhatLiesBehindTheEyeIsDroppedOrCutAtTheNearPlane) {
    // Wholly behind the eye: nothing.
    ASSERT_TRUE(scene.Overlays().AddOverlayLines({{-5, -10, -2.5}, {5, -10, -2.5}, {5, -10, 2.5}}));
    EXPECT_TRUE(Segments().empty());
    // From 10 m ahead to 10 m behind, 2 m to the right: cut where it passes the near plane, 0.1 m ahead.
    ASSERT_TRUE(scene.Overlays().AddOverlayLines({{2, 10, 0}, {2, -10, 0}}));
    // A hidden overlay's lines are not shown.
    const Platform::GUID hidden = Platform::CreateGuid();
    ASSERT_TRUE(scene.Overlays().AddLinesTo(hidden, {{0, 5, 0}, {1, 5, 0}}));
    const std::vector<Sandbox::OverlaySegment> segments = Segments();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_TRUE(segments[0].startsLine);
    EXPECT_NEAR(segments[0].x0, 110, 1e-9);
    EXPECT_NEAR(segments[0].y0, 50, 1e-9);
    EXPECT_NEAR(segments[0].x1, 1100, 1e-6);
    EXPECT_NEAR(segments[0].y1, 50, 1e-9);
}

} // namespace
