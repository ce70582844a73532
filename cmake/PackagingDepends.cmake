# Read by cpack (CPACK_PROJECT_CONFIG_FILE): the library package's Depends, from what the built
# library links (dpkg-shlibdeps), since CPack's own run is off for that package.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS)
  set(work ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/library-depends)
  file(MAKE_DIRECTORY ${work}/debian)
  file(TOUCH ${work}/debian/control)  # dpkg-shlibdeps wants one, even empty
  execute_process(
    COMMAND dpkg-shlibdeps -O "-e${CPACK_RAZE_LIBRARY_FILE}"
    WORKING_DIRECTORY ${work}
    OUTPUT_VARIABLE substvars
    ERROR_VARIABLE errors
    RESULT_VARIABLE failed)
  if(failed OR NOT substvars MATCHES "shlibs:Depends=([^\n]*)")
    message(FATAL_ERROR "dpkg-shlibdeps on ${CPACK_RAZE_LIBRARY_FILE} failed: ${errors}")
  endif()
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
endif()
