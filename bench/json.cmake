# JSON documents with many members: parse time per byte, and a glb of 100,000 nodes against a plain
# parse of the same size.
add_executable(bench_json ${CMAKE_CURRENT_LIST_DIR}/JsonBench.cpp)
target_link_libraries(bench_json PRIVATE kvtest_support KVTessaSandbox KVTessaPlatform benchmark::benchmark)
