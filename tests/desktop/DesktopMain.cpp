// The desktop backend tests' program: one Qt application for every test, on the offscreen platform
// unless QT_QPA_PLATFORM names another. Listing the tests needs no application.
#include "sandbox/render/TextRaster.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The text raster looks up its font and closes fontconfig again, which fontconfig allows only
    // while nobody else (Qt's font database) holds its caches: before the application.
    Sandbox::CTextRaster::Instance();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
