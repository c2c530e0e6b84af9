# Installation and the Debian package: the install rules of both programs,
# their manual pages, the export's service, the changelog and cpack's
# settings. `cmake --install` and `cpack` share these rules, so an install
# and the package hold the same files. The package is meant to pass lintian
# without a message: compressed manual pages and changelog, a
# machine-readable copyright file and stripped programs.
include(GNUInstallDirs)
find_program(RPCSIGHT_GZIP gzip REQUIRED)

# Compresses `source` into `output` at build time. -n leaves the file's name
# and time stamp out of the header, so every build gives the same bytes.
function(rpcsight_gzip source output)
  string(REGEX REPLACE "\\.gz$" "" uncompressed "${output}")
  get_filename_component(dir "${output}" DIRECTORY)
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
    COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${uncompressed}"
    COMMAND ${RPCSIGHT_GZIP} -9nf "${uncompressed}"
    DEPENDS "${source}"
    COMMENT "Compressing ${output}"
    VERBATIM)
endfunction()

# Ships the program `name` with its manual page man/NAME.1: one call for each
# program of the package. The programs are linked with read-only relocations
# bound at start-up, as Debian's hardened builds are.
function(rpcsight_install_program name)
  set(page "${CMAKE_BINARY_DIR}/man/${name}.1.gz")
  rpcsight_gzip("${CMAKE_SOURCE_DIR}/man/${name}.1" "${page}")
  add_custom_target(${name}-man ALL DEPENDS "${page}")
  target_link_options(${name} PRIVATE LINKER:-z,relro LINKER:-z,now)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Stripping keeps the compiler's .comment section; Debian's own stripping
  # removes it too.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${name}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
  install(FILES "${page}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

rpcsight_install_program(rpcsight-report)
if(RPCSIGHT_EXPORT)
  rpcsight_install_program(rpcsight-export)
  # The export's service and its settings. Installed under /usr, as the
  # package is, they go to /lib/systemd/system and /etc/default, where
  # systemd and Debian look; under any other prefix, below it.
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(rpcsight_root \"\")
    else()
      set(rpcsight_root \"\${CMAKE_INSTALL_PREFIX}\")
    endif()
    file(INSTALL \"${CMAKE_SOURCE_DIR}/packaging/rpcsight-export.service\"
      DESTINATION \"\${rpcsight_root}/lib/systemd/system\" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(INSTALL \"${CMAKE_SOURCE_DIR}/packaging/rpcsight-export.default\"
      DESTINATION \"\${rpcsight_root}/etc/default\" RENAME rpcsight-export
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)")
  # The kit for a fleet, used as it is: Prometheus alerts with their test, a
  # Grafana dashboard, and a logrotate snippet for the monitor's log, which
  # is not this package's to rotate, so it is not put in /etc/logrotate.d.
  install(FILES
    ${CMAKE_SOURCE_DIR}/packaging/fleet/rpcsight-alerts.yml
    ${CMAKE_SOURCE_DIR}/packaging/fleet/rpcsight-alerts.test.yml
    ${CMAKE_SOURCE_DIR}/packaging/fleet/rpcsight-dashboard.json
    ${CMAKE_SOURCE_DIR}/packaging/fleet/rpcsight-monitor.logrotate
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/rpcsight-report)
  # The settings are the administrator's: an upgrade keeps their changes.
  # The scripts restart a running service on an upgrade and stop it on
  # removal, with the tool that Debian's own packages use (essential, so no
  # dependency names it).
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${CMAKE_SOURCE_DIR}/packaging/conffiles;${CMAKE_SOURCE_DIR}/packaging/postinst;${CMAKE_SOURCE_DIR}/packaging/prerm;${CMAKE_SOURCE_DIR}/packaging/postrm")
endif()

# Bash completion of each program, where bash-completion looks for a
# command's: installed under bash-completion's own prefix (/usr, as the
# package is), in the folder that its pkg-config file names; under any other
# prefix, in the same folder below it.
set(rpcsight_completions "\"${CMAKE_SOURCE_DIR}/packaging/completions/rpcsight-report\"")
if(RPCSIGHT_EXPORT)
  string(APPEND rpcsight_completions
    " \"${CMAKE_SOURCE_DIR}/packaging/completions/rpcsight-export\"")
endif()
set(rpcsight_completions_dir "")
set(rpcsight_completions_prefix "")
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_get_variable(rpcsight_completions_dir bash-completion completionsdir)
  pkg_get_variable(rpcsight_completions_prefix bash-completion prefix)
endif()
install(CODE "
  if(NOT \"${rpcsight_completions_dir}\" STREQUAL \"\" AND
     CMAKE_INSTALL_PREFIX STREQUAL \"${rpcsight_completions_prefix}\")
    set(rpcsight_completions_dir \"${rpcsight_completions_dir}\")
  else()
    set(rpcsight_completions_dir
      \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions\")
  endif()
  file(INSTALL ${rpcsight_completions} DESTINATION \"\${rpcsight_completions_dir}\"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)")

# The package's version is the project's with a Debian revision; the
# changelog's latest entry takes it from here, and older entries keep theirs
# written out.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(RPCSIGHT_PACKAGE_VERSION "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
set(CPACK_PACKAGE_CONTACT "rpcsight-report developers <rpcsight-report@example.org>")
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in packaging/changelog.Debian @ONLY)
set(changelog "${CMAKE_BINARY_DIR}/doc/changelog.Debian.gz")
rpcsight_gzip("${CMAKE_BINARY_DIR}/packaging/changelog.Debian" "${changelog}")
add_custom_target(rpcsight-changelog ALL DEPENDS "${changelog}")
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright "${changelog}" DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME rpcsight-report)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rpcsight-report)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "rpcsight-report reads a monitor's log of NFS and other traffic between
hosts and prints a report that adds up all its entries: time span, packet
totals, packet categories, NFS counters and file counters, and with -v
per-procedure call counts for the 18 procedures of NFS version 2.
rpcsight-export gives the same figures to scripts, dashboards and
databases as JSON, CSV, JSON Lines or Prometheus metrics, per report or in
buckets of time, from plain, gzip, xz, zstd, bzip2 or lz4 logs.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is filled in from the shared libraries of every program shipped.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
