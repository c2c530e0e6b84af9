# The libFuzzer targets of `make fuzz` (RPCSIGHT_FUZZ, clang only): the
# report's, over the scanner and the report, the export's, from
# compressed logs to every writer, and where ISA-L was found the one that
# holds its reading of gzip to zlib's. fuzz/run-fuzz.sh runs them; the
# target rpcsight_fuzzers builds those there are.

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
add_custom_target(rpcsight_fuzzers DEPENDS rpcsight_fuzz)
if(RPCSIGHT_EXPORT)
  target_compile_options(rpcsight_export_core PRIVATE -fsanitize=fuzzer-no-link ${fuzz_sanitizers})
  target_compile_options(rpcsight_gzip_zlib PRIVATE -fsanitize=fuzzer-no-link ${fuzz_sanitizers})
  add_executable(rpcsight_fuzz_export fuzz/fuzz_export.cpp fuzz/output_checks.cpp)
  target_compile_options(rpcsight_fuzz_export PRIVATE ${fuzz_sanitizers})
  target_link_options(rpcsight_fuzz_export PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(rpcsight_fuzz_export PRIVATE rpcsight_export_core rpcsight_decompressors)
  add_dependencies(rpcsight_fuzzers rpcsight_fuzz_export)
endif()

# The readings of gzip side by side; ISA-L's library itself is not
# instrumented, so the target puts every buffer it hands a decoder before a
# page that may not be touched.
if(RPCSIGHT_EXPORT AND TARGET rpcsight_gzip_isal)
  target_compile_options(rpcsight_gzip_isal PRIVATE -fsanitize=fuzzer-no-link ${fuzz_sanitizers})
  add_executable(rpcsight_fuzz_gzip fuzz/fuzz_gzip.cpp)
  target_compile_options(rpcsight_fuzz_gzip PRIVATE ${fuzz_sanitizers})
  target_link_options(rpcsight_fuzz_gzip PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(rpcsight_fuzz_gzip PRIVATE rpcsight_export_core rpcsight_gzip_zlib
                        rpcsight_gzip_isal ZLIB::ZLIB)
  add_dependencies(rpcsight_fuzzers rpcsight_fuzz_gzip)
endif()
