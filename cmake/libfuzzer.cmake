# The libFuzzer engine of clang's runtime (libclang-rt-14-dev) for the fuzz
# projects, whose code g++ instruments with -fsanitize-coverage=trace-pc:
# sets `libfuzzer` to the archive to link and adds the target
# libfuzzer_weakened that makes it. The archive's own
# __sanitizer_cov_trace_pc only refuses to run; weakened, it gives way to
# jsonschema/fuzz/edge_coverage.cpp.
find_program(CLANG NAMES clang++-14 clang++ REQUIRED)
execute_process(COMMAND ${CLANG} -print-runtime-dir OUTPUT_VARIABLE clang_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
set(libfuzzer_archive ${clang_runtime}/libclang_rt.fuzzer-x86_64.a)
if(NOT EXISTS ${libfuzzer_archive})
  message(FATAL_ERROR "libFuzzer not found at ${libfuzzer_archive} (package libclang-rt-14-dev)")
endif()
find_program(OBJCOPY objcopy REQUIRED)
set(libfuzzer ${CMAKE_CURRENT_BINARY_DIR}/libfuzzer.a)
add_custom_command(
  OUTPUT ${libfuzzer}
  COMMAND ${OBJCOPY} --weaken-symbol=__sanitizer_cov_trace_pc ${libfuzzer_archive} ${libfuzzer}
  DEPENDS ${libfuzzer_archive})
add_custom_target(libfuzzer_weakened DEPENDS ${libfuzzer})
