# Sound only in the headset: the desktop's sound diverted on the sound server.
pkg_check_modules(RAZE_PULSE REQUIRED IMPORTED_TARGET libpulse)
target_sources(raze_platform_linux PRIVATE pulse_connection.cpp pulse_output_diverter.cpp)
target_link_libraries(raze_platform_linux PUBLIC PkgConfig::RAZE_PULSE)
