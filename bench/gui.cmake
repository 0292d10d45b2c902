# The live view through the desktop's widget: the frames from a click that places a box to the frame
# that shows it, and the widget's frame with 100 against 10,000 placed boxes. It needs a display: run
# it as tests/gui/with-display.sh bench_gui (without one it says so and exits 0). The sanitizer build
# leaves the desktop out (KV_DESKTOP OFF), and this benchmark with it.
if(TARGET kvdesktop)
    add_executable(bench_gui ${CMAKE_CURRENT_LIST_DIR}/GuiBench.cpp)
    target_include_directories(bench_gui PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(bench_gui PRIVATE kvdesktop benchmark::benchmark)
endif()
