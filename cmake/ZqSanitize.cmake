# The asan preset: AddressSanitizer and UndefinedBehaviorSanitizer on everything we build
# (the suites' own code keeps AddressSanitizer alone: tests/CMakeLists.txt), halting at the
# first report (no recovery) so that a test fails where the fault is.
if(ZQ_SANITIZE)
  # Reports need at least line tables: the configuration's own -g where it has one (the
  # fuzz preset keeps to line tables), else full debug information.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer $<$<NOT:$<CONFIG:Debug,RelWithDebInfo>>:-g>)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# Every program built here reads cmake/lsan.supp, however it is started (ctest, a shell,
# a fuzzing script): a sanitized program asks for its default options at start-up.
set(ZQ_LSAN_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/cmake/lsan.supp)
add_library(zq_lsan_suppressions OBJECT ${CMAKE_SOURCE_DIR}/cmake/lsan_options.c)
target_compile_definitions(zq_lsan_suppressions PRIVATE ZQ_LSAN_SUPPRESSIONS="${ZQ_LSAN_SUPPRESSIONS}")
