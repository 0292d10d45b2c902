# Picking in the sandbox scene: a pick among 10,000 placed instances against one among 100, and
# placing with a pick after each new instance at 10,000 against 100.
add_executable(bench_pick ${CMAKE_CURRENT_LIST_DIR}/PickBench.cpp)
target_include_directories(bench_pick PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_pick PRIVATE KVTessaSandbox benchmark::benchmark)
