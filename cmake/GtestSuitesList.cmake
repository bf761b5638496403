cmake_minimum_required(VERSION 3.20)
# Run by vantro_add_gtest_suites after the test binary is built: lists its
# tests and writes the add_test calls of its CTest entries into OUTPUT.
if(NOT ONLY)
  set(ONLY "")
endif()
execute_process(COMMAND "${BINARY}" --gtest_list_tests "--gtest_filter=${ONLY}-${FILTER}"
                WORKING_DIRECTORY "${WORKING_DIRECTORY}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${BINARY} --gtest_list_tests failed (${result}):\n${listing}")
endif()

# A parameter's printed value ("  # GetParam() = ...") may hold brackets or
# semicolons, which a CMake list does not split as plain text: it goes.
string(REGEX REPLACE "  +#[^\n]*" "" listing "${listing}")
set(out "# Written by cmake/GtestSuitesList.cmake from ${BINARY}\n")
set(suite "")
set(names "")
macro(flush_suite)
  if(NOT suite STREQUAL "")
    set(is_long FALSE)
    if(NOT SPLIT STREQUAL "" AND suite MATCHES "^(${SPLIT})$")
      set(is_long TRUE)
    endif()
    if(is_long OR NOT ONLY STREQUAL "")
      foreach(name IN LISTS names)
        list(APPEND entries "${suite}.${name}" "${suite}.${name}")
        if(is_long)
          list(APPEND long "${suite}.${name}")
        endif()
      endforeach()
    else()
      # The suite's skipped tests stay out of its run.
      list(APPEND entries "${suite}" "${suite}.*")
    endif()
  endif()
endmacro()
set(entries "")
set(long "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(next "${CMAKE_MATCH_1}")
    flush_suite()
    set(suite "${next}")
    set(names "")
  elseif(line MATCHES "^  ([^ ]+)")
    list(APPEND names "${CMAKE_MATCH_1}")
  endif()
endforeach()
flush_suite()

set(count 0)
list(LENGTH entries length)
math(EXPR last "${length} - 1")
if(length GREATER 0)
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET entries ${i} test)
    list(GET entries ${j} pattern)
    # Each entry writes its results, named by its number, for the check
    # that no test is skipped in every build (tools/check_skipped.py).
    string(APPEND out "add_test([==[${test}]==] [==[${BINARY}]==] [==[--gtest_filter=${pattern}-${FILTER}]==] "
           "[==[--gtest_output=json:${WORKING_DIRECTORY}/test-results/${count}.json]==])\n"
           "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==] "
           "ENVIRONMENT [==[${ENVIRONMENT}]==])\n")
    # Without timings of an earlier run CTest starts entries in order: the
    # long ones first, so none is left running alone at the end.
    # They also start side by side, each waiting for the sample tree the
    # first one makes, on a machine the others load: more time than the
    # default.
    if(test IN_LIST long)
      string(APPEND out "set_tests_properties([==[${test}]==] PROPERTIES COST 1000 TIMEOUT 1800)\n")
    endif()
    math(EXPR count "${count} + 1")
  endforeach()
endif()
file(WRITE "${OUTPUT}" "${out}")
message(STATUS "${count} test entries for ${BINARY}")
