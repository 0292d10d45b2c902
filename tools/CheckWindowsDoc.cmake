# Fails when the committed docs/windows.md differs from the one the build wrote from the templates.
if(NOT EXISTS "${WRITTEN}")
    message(FATAL_ERROR "${WRITTEN} has not been written: build the target windows-doc-written "
                        "(cmake --build build --target windows-doc-written)")
endif()
if(NOT EXISTS "${COMMITTED}")
    message(FATAL_ERROR "${COMMITTED} is missing: cmake --build build --target windows-doc writes it")
endif()
file(READ "${WRITTEN}" written)
file(READ "${COMMITTED}" committed)
if(NOT written STREQUAL committed)
    message(FATAL_ERROR "docs/windows.md is out of date with the module's dialog templates; refresh it "
                        "with: cmake --build build --target windows-doc (then review and commit it)")
endif()
