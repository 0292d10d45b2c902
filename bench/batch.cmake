# Batch conversion: 64 models with --jobs 1 against --jobs 8.
add_executable(bench_batch ${CMAKE_CURRENT_LIST_DIR}/BatchBench.cpp)
target_link_libraries(bench_batch PRIVATE kvbench_models)
add_dependencies(bench_batch modelmanager kvdata)
