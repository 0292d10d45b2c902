# The scene editor: line insertion per instance (100 against 10,000), undo memory against one table,
# pick selection among 100 against 10,000 placed models.
add_executable(bench_editor ${CMAKE_CURRENT_LIST_DIR}/EditorBench.cpp)
target_include_directories(bench_editor PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_editor PRIVATE kvplugin_frame kvmodule_subsystems KVTessaSandbox KVTessaPlatform
    benchmark::benchmark)
