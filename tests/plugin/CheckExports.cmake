# Fails unless the module's dynamic symbol table defines exactly the plug-in entry point and the
# library entry (cmake -DNM=... -DMODULE=... -P CheckExports.cmake).
execute_process(COMMAND ${NM} -D --defined-only ${MODULE} OUTPUT_VARIABLE table RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${table}")
set(names)
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] +([^ ]+)$")
        list(APPEND names ${CMAKE_MATCH_1})
    endif()
endforeach()
list(SORT names)
set(expected KVTESSAAPPEntryPoint
    _ZN19KVTessaModelManager11ShowManagerEPN8Platform4CWndEPvRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE)
if(NOT names STREQUAL expected)
    message(FATAL_ERROR "the module exports\n  ${names}\ninstead of\n  ${expected}")
endif()
