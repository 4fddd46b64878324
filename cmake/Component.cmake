# dbexec_component(<name> [SOURCES <file>...] [USES <target>...] [NEEDS <target>...])
#
# A static library of the product. USES are the components that its public headers show; NEEDS stay private.
# Public headers are included by their path below include/, private ones by their path from the root.
function(dbexec_component name)
    cmake_parse_arguments(arg "" "" "SOURCES;USES;NEEDS" ${ARGN})
    add_library(${name} STATIC ${arg_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${arg_USES} PRIVATE ${arg_NEEDS})
endfunction()

# dbexec_test(<name> SOURCES <file>... [USES <target>...] [LABELS <label>...])
#
# One GoogleTest program, test_<name>, run as one CTest test so that its cases can share a server.
# The label "threads" also runs it under ThreadSanitizer.
function(dbexec_test name)
    cmake_parse_arguments(arg "" "" "SOURCES;USES;LABELS" ${ARGN})
    add_executable(test_${name} ${arg_SOURCES})
    target_link_libraries(test_${name} PRIVATE test_main ${arg_USES})
    add_test(NAME ${name} COMMAND test_${name})
    set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}" TIMEOUT 900)
    if(threads IN_LIST arg_LABELS)
        add_dependencies(threaded_tests test_${name})
    endif()
endfunction()
