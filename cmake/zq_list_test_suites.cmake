# Run after a GoogleTest program links (cmake/ZqTestSuites.cmake): lists its tests and writes
# the ctest file that adds one test per suite. -D PROGRAM, TARGET, PREFIX, WORKING_DIR,
# PROPERTIES (name;value;...), OUT.
execute_process(COMMAND ${PROGRAM} --gtest_list_tests
                WORKING_DIRECTORY ${WORKING_DIR}
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TARGET}: listing its tests failed (exit ${result}):\n${listing}${errors}")
endif()

set(content "")
set(suites 0)
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # A suite's line starts in the first column and ends in its dot (a typed or parameterised
  # suite's comment follows it); the cases under it are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
    set(name "${PREFIX}${suite}")
    string(APPEND content "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
                          "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]")
    foreach(p IN LISTS PROPERTIES)
      string(APPEND content " [==[${p}]==]")
    endforeach()
    string(APPEND content ")\n")
    math(EXPR suites "${suites} + 1")
  endif()
endforeach()
if(suites EQUAL 0)
  message(FATAL_ERROR "${TARGET}: lists no test suite:\n${listing}")
endif()
file(WRITE ${OUT} "${content}")
