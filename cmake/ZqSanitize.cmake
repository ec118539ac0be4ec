# The asan preset: AddressSanitizer and UndefinedBehaviorSanitizer on everything we build,
# halting at the first report (no recovery) so that a test fails where the fault is.
if(ZQ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# Every program built here reads cmake/lsan.supp, however it is started (ctest, a shell,
# a fuzzing script): a sanitized program asks for its default options at start-up.
set(ZQ_LSAN_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/cmake/lsan.supp)
add_library(zq_lsan_suppressions OBJECT ${CMAKE_SOURCE_DIR}/cmake/lsan_options.c)
target_compile_definitions(zq_lsan_suppressions PRIVATE ZQ_LSAN_SUPPRESSIONS="${ZQ_LSAN_SUPPRESSIONS}")
