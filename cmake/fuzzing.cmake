# The libFuzzer targets of `make fuzz` (RPCSIGHT_FUZZ, clang only): the
# report's, over the scanner and the report, and the export's, from
# compressed logs to every writer. fuzz/run-fuzz.sh runs them.

# The libraries are instrumented for coverage; only the fuzzers link the
# fuzzing engine. Any sanitizer's finding ends the run, so that the fuzzer
# keeps the input.
set(fuzz_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)
target_compile_options(rpcsight_core PRIVATE -fsanitize=fuzzer-no-link ${fuzz_sanitizers})
add_executable(rpcsight_fuzz fuzz/fuzz_report.cpp)
target_compile_options(rpcsight_fuzz PRIVATE -fsanitize=fuzzer ${fuzz_sanitizers})
target_link_options(rpcsight_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(rpcsight_fuzz PRIVATE rpcsight_core)

# The export's target compresses its logs with the same libraries the export
# reads them with. Its own code, which only checks the outputs, is left
# without coverage: the paths through the checks are not worth inputs of
# their own, and counting them would slow every run.
if(RPCSIGHT_EXPORT)
  target_compile_options(rpcsight_export_core PRIVATE -fsanitize=fuzzer-no-link ${fuzz_sanitizers})
  add_executable(rpcsight_fuzz_export fuzz/fuzz_export.cpp fuzz/output_checks.cpp)
  target_compile_options(rpcsight_fuzz_export PRIVATE ${fuzz_sanitizers})
  target_link_options(rpcsight_fuzz_export PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(rpcsight_fuzz_export PRIVATE rpcsight_export_core rpcsight_decompressors)
endif()
