# What `cmake --install` puts where, and the Debian packages CPack makes of it
# (scripts/package.sh), split the way Debian splits a library and its programs:
#   mirethal-raze               the desktop application: its desktop entry, icons, autostart
#                               template, AppStream metainfo, ufw profile and manual page
#   mirethal-raze-tools         the terminal host and the headset simulator, with their pages
#   libmirethal-link-host0      the C library, named after its SONAME
#   libmirethal-link-host-dev   its header and link name
# The programs link the engine statically: none of them needs the library package. Depends:
# lines come from the binaries (dpkg-shlibdeps); every package carries the copyright and the
# changelog. What ships beside the binaries lives in packaging/.
include(GNUInstallDirs)

set(RAZE_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(RAZE_DATA ${PROJECT_SOURCE_DIR}/app/data)
set(RAZE_APPSTREAM_ID invalid.mirethal_raze.MirethalRaze)
set(RAZE_PACKAGES mirethal-raze mirethal-raze-tools libmirethal-link-host0
                  libmirethal-link-host-dev)
set(RAZE_LIBRARY_PACKAGE libmirethal-link-host0)

# Debian wants the changelog and manual pages compressed with gzip -9n (no name, no time).
find_program(RAZE_GZIP gzip REQUIRED)
set(RAZE_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
set(compressed "")
foreach(source changelog man/mirethal-raze.1 man/mirethal-link-host.1 man/mirethal-headset.1)
  get_filename_component(name ${source} NAME)
  set(out ${RAZE_PACKAGING_OUT}/${name}.gz)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${RAZE_PACKAGING_OUT}
    COMMAND ${RAZE_GZIP} -9n -c ${RAZE_PACKAGING}/${source} > ${out}
    DEPENDS ${RAZE_PACKAGING}/${source}
    VERBATIM)
  list(APPEND compressed ${out})
endforeach()
add_custom_target(raze_packaging_docs ALL DEPENDS ${compressed})

# Every package: /usr/share/doc/<package>/{copyright,changelog.gz}.
foreach(component app tools library dev)
  if(component STREQUAL "app")
    set(package mirethal-raze)
  elseif(component STREQUAL "tools")
    set(package mirethal-raze-tools)
  elseif(component STREQUAL "library")
    set(package ${RAZE_LIBRARY_PACKAGE})
  else()
    set(package libmirethal-link-host-dev)
  endif()
  install(FILES ${RAZE_PACKAGING}/copyright ${RAZE_PACKAGING_OUT}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

install(TARGETS mirethal-raze RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app)
install(FILES ${RAZE_DATA}/applications/mirethal-raze.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT app)
install(FILES ${RAZE_DATA}/mirethal-raze/autostart.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mirethal-raze COMPONENT app)
install(DIRECTORY ${RAZE_DATA}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT app)
install(FILES ${RAZE_PACKAGING}/mirethal-raze.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        RENAME ${RAZE_APPSTREAM_ID}.metainfo.xml COMPONENT app)
# ufw reads its profiles from /etc whatever the prefix.
install(FILES ${RAZE_PACKAGING}/ufw/mirethal-raze DESTINATION /etc/ufw/applications.d
        COMPONENT app)
install(FILES ${RAZE_PACKAGING_OUT}/mirethal-raze.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT app)

install(TARGETS mirethal-link-host mirethal-headset
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(FILES ${RAZE_PACKAGING_OUT}/mirethal-link-host.1.gz
              ${RAZE_PACKAGING_OUT}/mirethal-headset.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)

install(TARGETS mirethal_link_host_shared
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_SKIP)
install(TARGETS mirethal_link_host_shared
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev NAMELINK_ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/ffi/src/link_host.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mirethal COMPONENT dev)

# The library's control files: the shlibs line dependants get their Depends from, and the
# ldconfig trigger (no maintainer scripts).
set(RAZE_CONTROL ${CMAKE_BINARY_DIR}/packaging/control)
file(WRITE ${RAZE_CONTROL}/library/shlibs
     "libmirethal_link_host 0 ${RAZE_LIBRARY_PACKAGE} (>= ${PROJECT_VERSION})\n")
file(WRITE ${RAZE_CONTROL}/library/triggers "activate-noawait ldconfig\n")
file(WRITE ${RAZE_CONTROL}/app/conffiles "/etc/ufw/applications.d/mirethal-raze\n")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirethal-raze)
set(CPACK_PACKAGE_VENDOR "Mirethal Raze")
set(CPACK_PACKAGE_CONTACT "Mirethal Raze developers <dev@mirethal-raze.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL app tools library dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE mirethal-raze)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

set(CPACK_DEBIAN_APP_PACKAGE_NAME mirethal-raze)
set(CPACK_DEBIAN_APP_PACKAGE_SECTION net)
set(CPACK_DEBIAN_APP_PACKAGE_CONTROL_EXTRA ${RAZE_CONTROL}/app/conffiles)
set(CPACK_DEBIAN_APP_PACKAGE_SUGGESTS "ufw")
set(CPACK_DEBIAN_APP_DESCRIPTION "show this desktop in a VR headset
Mirethal Raze streams the desktop's picture and sound to a paired VR headset
over the local network, and lets the headset's pointer and keyboard drive the
desktop. It sits in the panel's tray; a headset pairs once, after the same
six-digit code is confirmed on both sides, and then connects by itself while
the program runs. Friends in the headset's room can watch too.

It works fully on X11 sessions, and on Wayland compositors of the wlroots
family through the desktop's screen-cast portal.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME mirethal-raze-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION net)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "terminal host and headset simulator for Mirethal Raze
These programs speak Mirethal Raze's protocol without a desktop or a headset:
 * mirethal-link-host, the terminal host: it pairs headsets and streams a
   recorded clip and a tone to them, asking on the terminal before pairing;
 * mirethal-headset, the headset simulator: it pairs with a host, receives
   its video, sound and cursor, sends input, and prints what arrived.
They are meant for trying a host or a headset, and the network between them.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${RAZE_LIBRARY_PACKAGE})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# CPack's own dpkg-shlibdeps run would add maintainer scripts calling ldconfig, which the
# trigger above replaces: cmake/PackagingDepends.cmake runs it on the library instead, when
# cpack starts.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    "${RAZE_CONTROL}/library/shlibs;${RAZE_CONTROL}/library/triggers")
set(CPACK_RAZE_LIBRARY_FILE
    ${CMAKE_BINARY_DIR}/ffi/src/libmirethal_link_host.so.${PROJECT_VERSION})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackagingDepends.cmake)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "Mirethal Raze host engine, C library
The host engine behind Mirethal Raze with a plain C interface: it finds and
pairs VR headsets, keeps encrypted sessions with them over UDP (Noise IK),
sends paced video protected by Reed-Solomon parity, adapts its rate to the
network, sends Opus sound and lets friends in the headset's room watch.
.
This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libmirethal-link-host-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${RAZE_LIBRARY_PACKAGE} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION "Mirethal Raze host engine, C library (development files)
The host engine behind Mirethal Raze with a plain C interface: it finds and
pairs VR headsets, keeps encrypted sessions with them over UDP (Noise IK),
sends paced video protected by Reed-Solomon parity, adapts its rate to the
network, sends Opus sound and lets friends in the headset's room watch.
.
This package holds the header and the link name, for building programs
against the library.")
include(CPack)
