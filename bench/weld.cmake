# Welding benchmark: WeldGroup on crowded and spread models, beside an exact hash-based remap.
find_package(meshoptimizer REQUIRED)
if(TARGET kvgltf)
    add_executable(bench_weld ${CMAKE_CURRENT_LIST_DIR}/WeldBench.cpp)
    target_include_directories(bench_weld PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(bench_weld PRIVATE kvgltf benchmark::benchmark meshoptimizer::meshoptimizer)
endif()
