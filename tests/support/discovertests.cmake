# The tests of a test program, registered with CTest one by one when CTest
# starts (after the program was built), as its --gtest_list_tests names them.
#
# A test is skipped only when its program says so by its exit code
# (SKIP_RETURN_CODE, set by tests/support/testmain.cpp). CTest's
# SKIP_REGULAR_EXPRESSION, which GoogleTest's own discovery sets to
# "[  SKIPPED ]", is not used: it matches the output whatever the exit code,
# so a test that failed and printed a skipping child's output was reported
# skipped.
#
# Tests named DISABLED_ are children that another test of the program runs
# itself (under a tracer, in a prepared environment); they are not
# registered.

# Must match TESTSKIPPED in tests/support/testmain.cpp.
set(TEST_SKIPPED_EXIT_CODE 77)

# Configure time: the file that CTest reads for the program's tests.
#   discovertests(<target> WORKING_DIRECTORY <dir> TIMEOUT <seconds>
#                 [PROPERTIES <property> <value>...])
function(discovertests target)
    cmake_parse_arguments(arg "" "WORKING_DIRECTORY;TIMEOUT" "PROPERTIES" ${ARGN})
    set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    set(testsfile "${base}_tests.cmake")
    # the properties as bracket arguments, each a word of the call
    set(properties "")
    foreach(p IN LISTS arg_PROPERTIES)
        string(APPEND properties " [==[${p}]==]")
    endforeach()
    string(CONCAT content
        "if(EXISTS \"$<TARGET_FILE:${target}>\")\n"
        "  if(NOT EXISTS \"${testsfile}\" OR\n"
        "     NOT \"${testsfile}\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\" OR\n"
        "     NOT \"${testsfile}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
        "    include(\"${CMAKE_CURRENT_FUNCTION_LIST_FILE}\")\n"
        "    writetestlist([==[$<TARGET_FILE:${target}>]==] [==[${arg_WORKING_DIRECTORY}]==] ${arg_TIMEOUT}\n"
        "                  [==[${testsfile}]==]${properties})\n"
        "  endif()\n"
        "  include(\"${testsfile}\")\n"
        "else()\n"
        "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
        "endif()\n")
    file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# CTest time: lists the program's tests and writes their registrations.
# A parameterised test's name shows its parameter's value ("Paths/Draws.x/2"
# for the case of parameter 2), and a typed test's its type, as GoogleTest's
# own discovery named them.
function(writetestlist program directory timeout testsfile)
    execute_process(COMMAND "${program}" --gtest_list_tests
                    WORKING_DIRECTORY "${directory}"
                    TIMEOUT ${timeout}
                    OUTPUT_VARIABLE output
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Listing the tests of ${program} failed (${result}):\n${output}")
    endif()
    set(properties "")
    foreach(p IN LISTS ARGN)
        string(APPEND properties " [==[${p}]==]")
    endforeach()
    # one line per list element: the names' own ';' and '[' survive
    string(REPLACE ";" "\\;" output "${output}")
    string(REPLACE "\n" ";" lines "${output}")
    set(script "")
    set(suite "")
    foreach(line IN LISTS lines)
        if(line STREQUAL "")
            continue()
        endif()
        string(REPLACE "\\;" ";" line "${line}")
        if(NOT line MATCHES "^  ")
            # "Suite." or "Instance/Suite/0.  # TypeParam = T"
            string(REGEX REPLACE "\\.( *#.*)?$" "" suite "${line}")
            set(shownsuite "${suite}")
            set(typesuffix "")
            if(line MATCHES "# TypeParam = (.*)$")
                string(REGEX REPLACE "/[0-9]+$" "" shownsuite "${suite}")
                set(typesuffix "<${CMAKE_MATCH_1}>")
            endif()
            continue()
        endif()
        string(STRIP "${line}" test)
        string(REGEX REPLACE " +#.*$" "" name "${test}")
        set(shown "${name}")
        if(test MATCHES "/[0-9]+ +# GetParam\\(\\) = (.*)$")
            string(REGEX REPLACE "/[0-9]+$" "/${CMAKE_MATCH_1}" shown "${name}")
        endif()
        if(suite MATCHES "(^|/)DISABLED_" OR name MATCHES "(^|/)DISABLED_")
            continue()
        endif()
        set(testname "${shownsuite}.${shown}${typesuffix}")
        string(APPEND script
            "add_test([==[${testname}]==] [==[${program}]==] [==[--gtest_filter=${suite}.${name}]==])\n"
            "set_tests_properties([==[${testname}]==] PROPERTIES WORKING_DIRECTORY [==[${directory}]==]"
            " SKIP_RETURN_CODE ${TEST_SKIPPED_EXIT_CODE}${properties})\n")
    endforeach()
    file(WRITE "${testsfile}" "${script}")
endfunction()
