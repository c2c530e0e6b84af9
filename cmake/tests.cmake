# The GoogleTest tests through CTest: one program of the unit tests beside
# the sources and the tests in tests/ that run the real programs, the
# libraries they preload into the programs, and the tests that stand for
# those that could not be built.
enable_testing()

# A test that could not be built shows as skipped, with its reason, and
# fails where CI is "true": CI installs everything, so there it is a fault.
function(rpcsight_skipped_test name reason)
  add_test(NAME ${name} COMMAND sh -c
    "echo '${reason}'; [ \"$CI\" = true ] && exit 1; exit 77")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

find_package(GTest QUIET)
if(NOT GTest_FOUND)
  message(NOTICE "The tests are not built: GoogleTest is missing. "
                 "Installing this package builds them: libgtest-dev")
  rpcsight_skipped_test(tests_not_built "GoogleTest (libgtest-dev) is missing")
  return()
endif()

file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS src/*_test.cpp)
file(GLOB tests_dir_sources CONFIGURE_DEPENDS tests/*_test.cpp)
list(APPEND test_sources ${tests_dir_sources})
# The export's tests need the export, and read its JSON back with a real
# parser.
set(export_tests_built ${RPCSIGHT_EXPORT})
if(NOT RPCSIGHT_EXPORT)
  rpcsight_skipped_test(export_not_built
    "rpcsight-export is not built; its packages: ${export_missing_text}")
else()
  find_path(RPCSIGHT_JSON_INCLUDE nlohmann/json.hpp)
  if(NOT RPCSIGHT_JSON_INCLUDE)
    message(NOTICE "The export's tests are not built: nlohmann-json is missing. "
                   "Installing this package builds them: nlohmann-json3-dev")
    rpcsight_skipped_test(export_tests_not_built "nlohmann-json (nlohmann-json3-dev) is missing")
    set(export_tests_built OFF)
  endif()
endif()
if(NOT export_tests_built)
  list(FILTER test_sources EXCLUDE REGEX "/src/export/|/tests/export_[a-z_]*\\.cpp$")
endif()

add_executable(rpcsight_tests ${test_sources} tests/run_tool.cpp tests/test_logs.cpp)
target_include_directories(rpcsight_tests PRIVATE tests)
# The tests take a pseudo-terminal for the progress line.
target_link_libraries(rpcsight_tests PRIVATE rpcsight_core util GTest::gtest_main)
target_compile_definitions(rpcsight_tests PRIVATE
  RPCSIGHT_BINARY="$<TARGET_FILE:rpcsight-report>"
  RPCSIGHT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  RPCSIGHT_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(rpcsight_tests rpcsight-report)
if(RPCSIGHT_EXPORT)
  # The export's tests make their compressed logs with the same libraries,
  # and hold the readings of gzip to each other where there are two.
  target_link_libraries(rpcsight_tests PRIVATE rpcsight_export_core rpcsight_decompressors
                        rpcsight_gzip_zlib $<TARGET_NAME_IF_EXISTS:rpcsight_gzip_isal>)
  target_compile_definitions(rpcsight_tests PRIVATE
    RPCSIGHT_EXPORT_BINARY="$<TARGET_FILE:rpcsight-export>")
  add_dependencies(rpcsight_tests rpcsight-export)
endif()

# Preloaded into the programs: one makes their allocations fail, the other
# makes the file system refuse unnamed files. A sanitizer's runtime must
# come first, so sanitized builds go without.
if(NOT RPCSIGHT_SANITIZE)
  add_library(rpcsight_fail_alloc MODULE tests/fail_alloc.cpp)
  add_library(rpcsight_no_tmpfile MODULE tests/no_tmpfile.cpp)
  add_dependencies(rpcsight_tests rpcsight_fail_alloc rpcsight_no_tmpfile)
  target_compile_definitions(rpcsight_tests PRIVATE
    RPCSIGHT_FAIL_ALLOC="$<TARGET_FILE:rpcsight_fail_alloc>"
    RPCSIGHT_NO_TMPFILE="$<TARGET_FILE:rpcsight_no_tmpfile>")
endif()

include(GoogleTest)
gtest_discover_tests(rpcsight_tests DISCOVERY_TIMEOUT 60)
