# Pictures of the view: OpenGL on Mesa against the ray caster, and the cost per instance.
add_executable(bench_render ${CMAKE_CURRENT_LIST_DIR}/RenderBench.cpp)
target_include_directories(bench_render PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_render PRIVATE KVTessaSandbox)
