# The scene editor: line insertion per instance (100 against 10,000), undo memory against one table,
# pick selection among 100 against 10,000 placed models.
add_executable(bench_editor ${CMAKE_CURRENT_LIST_DIR}/EditorBench.cpp)
target_include_directories(bench_editor PRIVATE ${PROJECT_SOURCE_DIR})
set(KV_EDITOR_BENCH_LIBRARIES)
foreach(lib kvlibrary kveditor kvpanels kvcommit kvimport kvgltf kvmodfile kvplugin_core)
    if(TARGET ${lib})
        list(APPEND KV_EDITOR_BENCH_LIBRARIES ${lib})
    endif()
endforeach()
list(JOIN KV_EDITOR_BENCH_LIBRARIES "," KV_EDITOR_BENCH_GROUP)
target_link_libraries(bench_editor PRIVATE kvplugin_frame "$<LINK_GROUP:RESCAN,${KV_EDITOR_BENCH_GROUP}>"
    KVTessaSandbox KVTessaPlatform benchmark::benchmark)
