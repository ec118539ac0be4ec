# Warnings for all of our own code. -Werror keeps the tree clean on GCC 12.
add_library(zq_warnings INTERFACE)
target_compile_options(zq_warnings INTERFACE
  -Wall -Wextra -Werror
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Woverloaded-virtual>)
