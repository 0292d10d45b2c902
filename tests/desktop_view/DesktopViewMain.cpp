// The desktop view tests' program: one Qt application for every test, on a display with OpenGL.
// Without one it exits 77, which CTest counts as a skip; listing the tests needs none.
#include "desktop/GuiApp.h"

#include <QApplication>
#include <QOpenGLContext>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kSkipped = 77;

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    std::string why;
    if (!Desktop::CanReachDisplay(why)) {
        std::fprintf(stderr, "skipped: %s (run under xvfb-run)\n", why.c_str());
        return kSkipped;
    }
    Desktop::PrepareWindowSystem();
    QApplication app(argc, argv);
    QOpenGLContext probe;
    if (!probe.create()) {
        std::fprintf(stderr, "skipped: the display offers no OpenGL context\n");
        return kSkipped;
    }
    return RUN_ALL_TESTS();
}
