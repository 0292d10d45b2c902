# Adding a model through the library's "添加模型" against the bare conversion, and the library's own
# work (duplicate check over a large table, picture, record) against the same conversion.
add_executable(bench_library ${CMAKE_CURRENT_LIST_DIR}/LibraryBench.cpp)
target_link_libraries(bench_library PRIVATE kvbench_models kvplugin_frame kvmodule_subsystems KVTessaSandbox KVTessaPlatform
    benchmark::benchmark)
target_compile_definitions(bench_library PRIVATE KV_DATA_DIR="${KV_DATA_DIR}")
add_dependencies(bench_library kvdata)
