# zq_add_test_suites(<target> [TEST_PREFIX <prefix>] [PROPERTIES <name> <value>...])
# Registers a GoogleTest program with ctest as one test per test suite (prefix + suite name,
# run as --gtest_filter=<suite>.*), found after each link by listing the program's tests.
# One process per suite rather than per case: a sanitized process costs a tenth of a second
# to start and end, and the suites hold some twelve hundred cases; a failing case is still
# named in the suite's output. `<program> --gtest_filter=...` runs any one case alone.
# The programs whose cases run zqhost on the demo give their suites PROPERTIES COST 10: a
# fresh build has no timings of its own, and ctest starts the costly tests first, so that no
# long one is left running alone at the end.
set(ZQ_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/zq_list_test_suites.cmake)

function(zq_add_test_suites target)
  cmake_parse_arguments(ARG "" "TEST_PREFIX" "PROPERTIES" ${ARGN})
  set(listed ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS ${listed}
    COMMAND ${CMAKE_COMMAND} -D "PROGRAM=$<TARGET_FILE:${target}>" -D "TARGET=${target}"
            -D "PREFIX=${ARG_TEST_PREFIX}" -D "WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
            -D "PROPERTIES=${ARG_PROPERTIES}" -D "OUT=${listed}" -P ${ZQ_TEST_SUITES_SCRIPT}
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS \"${listed}\")\n"
    "  include(\"${listed}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
