# What `cmake --install` puts where, and the Debian packages CPack makes of it
# (scripts/package.sh):
#   mirethal-raze      the desktop application, the terminal host, the headset simulator, the C
#                      library, the desktop entry, icons and the autostart template
#   mirethal-raze-dev  the C library's header and its link name
# Depends: lines come from the binaries (dpkg-shlibdeps).
include(GNUInstallDirs)

install(TARGETS mirethal-raze mirethal-link-host mirethal-headset
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(TARGETS mirethal_link_host_shared
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_SKIP)
install(TARGETS mirethal_link_host_shared
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev NAMELINK_ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/ffi/src/link_host.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mirethal COMPONENT dev)
set(RAZE_DATA ${PROJECT_SOURCE_DIR}/app/data)
install(FILES ${RAZE_DATA}/applications/mirethal-raze.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT runtime)
install(FILES ${RAZE_DATA}/mirethal-raze/autostart.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mirethal-raze COMPONENT runtime)
install(DIRECTORY ${RAZE_DATA}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
        COMPONENT runtime)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirethal-raze)
set(CPACK_PACKAGE_VENDOR "Mirethal Raze")
set(CPACK_PACKAGE_CONTACT "Mirethal Raze developers <dev@mirethal-raze.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Show this desktop in a VR headset")
set(CPACK_PACKAGE_DESCRIPTION
    "Mirethal Raze streams the desktop's picture and sound to a paired VR headset over the local network and takes the headset's pointer and keyboard input. It sits in the tray; pairing is confirmed with a code shown on both sides.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME mirethal-raze)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME mirethal-raze-dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION net)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs find the library in the same package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/ffi/src)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "mirethal-raze (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
