# The view's drawing: pictures through OpenGL on Mesa against the ray caster and the cost per
# instance, a live view's frames of a park and of a city (all of it, a part, after a change), the
# drawer's culling alone, and the pick under the pointer in the city.
# It calls OpenGL itself (to finish each frame), so it links the library the sandbox draws through.
pkg_check_modules(KV_BENCH_GL REQUIRED IMPORTED_TARGET opengl)
add_executable(bench_render ${CMAKE_CURRENT_LIST_DIR}/RenderBench.cpp)
target_include_directories(bench_render PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_render PRIVATE KVTessaSandbox PkgConfig::KV_BENCH_GL benchmark::benchmark)
