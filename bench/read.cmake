# Model file reading: 2,000,000-triangle models in both formats, generated with the fixture writer.
add_executable(bench_read ${CMAKE_CURRENT_LIST_DIR}/ReadBench.cpp)
target_include_directories(bench_read PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_read PRIVATE kvmodfile kvbench_models benchmark::benchmark)
