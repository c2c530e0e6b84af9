# The browser tests of the HTML export's page (browser.*).
#
# The page's template, style and script are tried in headless Chromium,
# driven from Node over the DevTools pipe, on sample pages that
# tests/browser/make_sample_page.mjs fills from hand-made figures with
# dygraphs inlined, as the export does. check_page.mjs takes any page and
# reads its expectations from the page's own chart data, so a page written
# by rpcsight-export is registered with rpcsight_browser_test too; given
# the JSON document of the same log and options, it holds the page to
# that as well. Where
# node, chromium or dygraphs is missing the tests are skipped, and fail
# where CI is "true".

find_program(RPCSIGHT_NODE NAMES node nodejs)
find_path(RPCSIGHT_PAGE_DYGRAPHS_DIR dygraph.min.js PATHS /usr/share/javascript/dygraphs
          NO_DEFAULT_PATH)
set(browser_dir "${CMAKE_BINARY_DIR}/tests/browser")
set(browser_check "${CMAKE_SOURCE_DIR}/tests/browser/check_page.mjs")

function(rpcsight_browser_test name page)
  if(RPCSIGHT_NODE AND RPCSIGHT_PAGE_DYGRAPHS_DIR)
    add_test(NAME browser.${name} COMMAND "${RPCSIGHT_NODE}" "${browser_check}" "${page}" ${ARGN})
  else()
    rpcsight_skipped_test(browser.${name} "node or dygraphs (libjs-dygraphs) is missing")
  endif()
  # One browser at a time: their screenshots are compared pixel by pixel,
  # and several drawing at once on a loaded machine draw late.
  set_tests_properties(browser.${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180
                       RESOURCE_LOCK browser)
endfunction()

if(RPCSIGHT_NODE AND RPCSIGHT_PAGE_DYGRAPHS_DIR)
  file(GLOB page_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/export/write/page/page-*.css
       ${CMAKE_SOURCE_DIR}/src/export/write/page/page-*.js)
  list(APPEND page_sources ${CMAKE_SOURCE_DIR}/src/export/write/page/page.html)
  set(sample_pages)
  foreach(name sample hostile no-dates single-entry empty extreme-dates injected-script
               fault-escaping fault-time-zone fault-counts fault-inline-script)
    list(APPEND sample_pages "${browser_dir}/${name}.html")
  endforeach()
  add_custom_command(OUTPUT ${sample_pages}
    COMMAND "${RPCSIGHT_NODE}" "${CMAKE_SOURCE_DIR}/tests/browser/make_sample_page.mjs"
            --page-dir "${CMAKE_SOURCE_DIR}/src/export/write/page"
            --dygraphs "${RPCSIGHT_PAGE_DYGRAPHS_DIR}" --faults "${browser_dir}"
    DEPENDS tests/browser/make_sample_page.mjs ${page_sources}
            "${RPCSIGHT_PAGE_DYGRAPHS_DIR}/dygraph.min.js"
            "${RPCSIGHT_PAGE_DYGRAPHS_DIR}/dygraph.min.css"
    COMMENT "Filling the sample pages of the HTML export"
    VERBATIM)
  add_custom_target(rpcsight-sample-pages ALL DEPENDS ${sample_pages})
endif()

rpcsight_browser_test(sample "${browser_dir}/sample.html"
  --screenshot "${browser_dir}/sample.png"
  --narrow-screenshot "${browser_dir}/sample-narrow.png")
rpcsight_browser_test(hostile "${browser_dir}/hostile.html"
  --expect-text "<img src=x onerror=\"window.rpcsightHostile=2")
rpcsight_browser_test(no_dates "${browser_dir}/no-dates.html"
  --expect-note "This report has no dated entries, so there is nothing to draw over time.")
rpcsight_browser_test(single_entry "${browser_dir}/single-entry.html"
  --expect-note "This report has a single dated bucket, so there is nothing to draw over time.")
rpcsight_browser_test(empty_log "${browser_dir}/empty.html"
  --expect-note "This report has no entries."
  --expect-note "This report has no dated entries, so there is nothing to draw over time.")
rpcsight_browser_test(extreme_dates "${browser_dir}/extreme-dates.html")
# The page's policy stops an inline script that is not its own, and the
# browser says so.
rpcsight_browser_test(injected_script "${browser_dir}/injected-script.html"
  --injected-script rpcsightInjected)
# The checks must find a page's faults, for the right reason: names put in
# without escaping (which become scripts, stopped by the policy or run),
# charts labelled in the machine's time zone, counts drawn for rates, and
# a policy that lets an inline script run.
rpcsight_browser_test(finds_unescaped_names "${browser_dir}/fault-escaping.html")
set_tests_properties(browser.finds_unescaped_names PROPERTIES
  PASS_REGULAR_EXPRESSION "inline script violates the following Content Security Policy|a dialog opened: alert")
rpcsight_browser_test(finds_local_time "${browser_dir}/fault-time-zone.html")
set_tests_properties(browser.finds_local_time PROPERTIES
  PASS_REGULAR_EXPRESSION "looks different under TZ=America/New_York")
# A page that draws a bucket's counts rather than its rate, as it once did.
rpcsight_browser_test(finds_counts_drawn "${browser_dir}/fault-counts.html")
set_tests_properties(browser.finds_counts_drawn PROPERTIES
  PASS_REGULAR_EXPRESSION "is drawn at [0-9.]+, its rate")
rpcsight_browser_test(finds_inline_script "${browser_dir}/fault-inline-script.html"
  --injected-script rpcsightInjected)
set_tests_properties(browser.finds_inline_script PROPERTIES
  PASS_REGULAR_EXPRESSION "the injected inline script ran")

# Pages written by rpcsight-export itself, from the sample log and from logs
# that leave the page little or nothing to draw.
if(NOT RPCSIGHT_EXPORT)
  rpcsight_skipped_test(browser.export_pages
    "rpcsight-export is not built; its packages: ${export_missing_text}")
  return()
endif()
set(export_pages)
foreach(log sample hostile no-dates single-entry empty)
  if(log STREQUAL "sample")
    set(source "${CMAKE_SOURCE_DIR}/examples/sample.log")
  elseif(log STREQUAL "empty")
    set(source "${CMAKE_SOURCE_DIR}/tests/golden/empty.log")
  else()
    set(source "${CMAKE_SOURCE_DIR}/tests/browser/logs/${log}.log")
  endif()
  set(page "${browser_dir}/export-${log}.html")
  add_custom_command(OUTPUT "${page}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${browser_dir}"
    COMMAND rpcsight-export --format html --output "${page}" "${source}"
    DEPENDS rpcsight-export "${source}"
    COMMENT "Writing ${page} with rpcsight-export"
    VERBATIM)
  list(APPEND export_pages "${page}")
endforeach()
# A log whose dates reach the ends of the years 1 to 9999, made by a
# script rather than kept in the tree, as it runs to 1200 entries.
if(RPCSIGHT_NODE)
  set(extreme_log "${browser_dir}/extreme-dates.log")
  set(page "${browser_dir}/export-extreme-dates.html")
  add_custom_command(OUTPUT "${page}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${browser_dir}"
    COMMAND "${RPCSIGHT_NODE}" "${CMAKE_SOURCE_DIR}/tests/browser/make_extreme_log.mjs"
            "${extreme_log}"
    COMMAND rpcsight-export --format html --output "${page}" "${extreme_log}"
    DEPENDS rpcsight-export tests/browser/make_extreme_log.mjs
    COMMENT "Writing ${page} with rpcsight-export"
    VERBATIM)
  list(APPEND export_pages "${page}")
endif()
# A log across New Year, with partial first and last hours and days and a
# pause, made by a script too: its pages in hours compared with the day
# before, in days, and in the widths the page chooses, each with the JSON
# document of the same options that the check holds it to.
if(RPCSIGHT_NODE)
  set(year_log "${browser_dir}/new-year.log")
  add_custom_command(OUTPUT "${year_log}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${browser_dir}"
    COMMAND "${RPCSIGHT_NODE}" "${CMAKE_SOURCE_DIR}/tests/browser/make_year_log.mjs" "${year_log}"
    DEPENDS tests/browser/make_year_log.mjs
    COMMENT "Writing ${year_log}"
    VERBATIM)
  foreach(pair "hours-compared|--bucket|1h|--compare|1d" "days|--bucket|1d" "chosen")
    string(REPLACE "|" ";" words "${pair}")
    list(POP_FRONT words name)
    set(page "${browser_dir}/export-new-year-${name}.html")
    set(json "${browser_dir}/export-new-year-${name}.json")
    set(outputs "${page}")
    set(json_command)
    if(words)
      list(APPEND outputs "${json}")
      set(json_command COMMAND rpcsight-export --format json ${words} --output "${json}" "${year_log}")
    endif()
    add_custom_command(OUTPUT ${outputs}
      COMMAND rpcsight-export --format html ${words} --output "${page}" "${year_log}"
      ${json_command}
      DEPENDS rpcsight-export "${year_log}"
      COMMENT "Writing ${page} with rpcsight-export"
      VERBATIM)
    list(APPEND export_pages "${page}")
  endforeach()
endif()
add_custom_target(rpcsight-export-pages ALL DEPENDS ${export_pages})
rpcsight_browser_test(export_sample "${browser_dir}/export-sample.html"
  --screenshot "${browser_dir}/export-sample.png")
rpcsight_browser_test(export_hostile "${browser_dir}/export-hostile.html"
  --expect-text "</script><script>alert(1)</script>"
  --expect-text "<img src=x onerror=alert(2)>"
  --expect-text "{{data}} & \"quotes\"")
rpcsight_browser_test(export_no_dates "${browser_dir}/export-no-dates.html"
  --expect-note "This report has no dated entries, so there is nothing to draw over time.")
rpcsight_browser_test(export_single_entry "${browser_dir}/export-single-entry.html"
  --expect-note "This report has a single dated bucket, so there is nothing to draw over time.")
rpcsight_browser_test(export_empty_log "${browser_dir}/export-empty.html"
  --expect-note "This report has no entries."
  --expect-note "This report has no dated entries, so there is nothing to draw over time.")
rpcsight_browser_test(export_extreme_dates "${browser_dir}/export-extreme-dates.html"
  --expect-text "0001-01-01 00:00:00 to an unreadable date"
  --expect-text "0001-01-01 12:00:00 to 0002-08-23 12:00:00"
  --expect-text "9988-07-08 12:00:00 to 9999-12-31 12:00:00")
rpcsight_browser_test(export_new_year_hours_compared "${browser_dir}/export-new-year-hours-compared.html"
  --json "${browser_dir}/export-new-year-hours-compared.json"
  --expect-note "The log begins or ends inside the shaded points: they hold only part of their hour, and are drawn at the rate of the part they hold.")
rpcsight_browser_test(export_new_year_days "${browser_dir}/export-new-year-days.html"
  --json "${browser_dir}/export-new-year-days.json")
rpcsight_browser_test(export_new_year_chosen "${browser_dir}/export-new-year-chosen.html")
