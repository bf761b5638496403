# Registers a GoogleTest binary's tests with CTest one entry per suite
# rather than one per test: each entry is a process, and under the
# sanitizers a process start of the test binary costs about as much as a
# small suite's tests. Suites matching one of SPLIT (regular expressions on
# the suite name) keep one entry per test: they are long and would hold
# back the parallel run as one entry.
#
# Once the binary is built it lists its tests (as gtest_discover_tests
# does), a file of add_test calls is written beside it and CTest includes it.
#
# With ONLY (positive patterns) just the tests it names are registered,
# each its own entry.
#
#   vantro_add_gtest_suites(target [ONLY <patterns>] FILTER <negative patterns>
#                           SPLIT <regex>... WORKING_DIRECTORY <dir> ENVIRONMENT <var=value>)
function(vantro_add_gtest_suites target)
  cmake_parse_arguments(arg "" "ONLY;FILTER;WORKING_DIRECTORY;ENVIRONMENT" "SPLIT" ${ARGN})
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  string(REPLACE ";" "|" split "${arg_SPLIT}")
  add_custom_command(OUTPUT "${file}"
    COMMAND "${CMAKE_COMMAND}"
            -D "BINARY=$<TARGET_FILE:${target}>"
            -D "OUTPUT=${file}"
            -D "ONLY=${arg_ONLY}"
            -D "FILTER=${arg_FILTER}"
            -D "SPLIT=${split}"
            -D "WORKING_DIRECTORY=${arg_WORKING_DIRECTORY}"
            -D "ENVIRONMENT=${arg_ENVIRONMENT}"
            -P "${CMAKE_SOURCE_DIR}/cmake/GtestSuitesList.cmake"
    DEPENDS ${target} "${CMAKE_SOURCE_DIR}/cmake/GtestSuitesList.cmake"
    VERBATIM)
  add_custom_target(${target}_suites ALL DEPENDS "${file}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()
