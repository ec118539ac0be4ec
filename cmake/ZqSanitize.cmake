# The asan preset: AddressSanitizer and UndefinedBehaviorSanitizer on everything we build,
# halting at the first report (no recovery) so that a test fails where the fault is.
if(ZQ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
