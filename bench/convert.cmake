# Whole-conversion benchmarks (time against the I/O floor, glTF 2.0 against glTF 1.0, peak memory) and
# the model cache they share.
add_library(kvbench_models STATIC ${CMAKE_CURRENT_LIST_DIR}/BenchModels.cpp)
target_include_directories(kvbench_models PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kvbench_models PUBLIC kvtest_support KVTessaPlatform)

add_executable(bench_convert ${CMAKE_CURRENT_LIST_DIR}/ConvertBench.cpp)
target_link_libraries(bench_convert PRIVATE kvbench_models kvimport benchmark::benchmark)
add_dependencies(bench_convert modelmanager kvdata)

add_executable(bench_models ${CMAKE_CURRENT_LIST_DIR}/BenchModelsMain.cpp)
target_link_libraries(bench_models PRIVATE kvbench_models)
