# Speech made at build time by espeak-ng, for the demo and for the tests that need a real
# voice (words with pauses between them). espeak-ng gives the same file for the same
# words and options, so outputs made from it are stable.
find_program(ZQ_ESPEAK_NG espeak-ng REQUIRED)

# zq_speech(OUTPUT file WORDS "text" [OPTIONS espeak-ng options...])
function(zq_speech)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "OUTPUT;WORDS" "OPTIONS")
  get_filename_component(folder ${arg_OUTPUT} DIRECTORY)
  add_custom_command(OUTPUT ${arg_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${ZQ_ESPEAK_NG} ${arg_OPTIONS} -w ${arg_OUTPUT} ${arg_WORDS}
    COMMENT "Speaking \"${arg_WORDS}\" into ${arg_OUTPUT}"
    VERBATIM)
endfunction()

# The tests' recording: four words with clear pauses between them.
set(ZQ_TEST_SPEECH ${CMAKE_BINARY_DIR}/speech/counting.wav)
