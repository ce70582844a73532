# Tests of the shell part.
raze_test(raze_shell_test SOURCES glyph_test.cpp autostart_test.cpp firewall_check_test.cpp
          DEPS raze_platform_linux)

# On the test desktop: the tray as a panel reads it, the windows driven with xdotool and
# photographed, the desktop's setup. The application runs on the simulated backend with the
# real GTK dialogs, against its engine and the headset simulator.
raze_test(raze_shell_desktop_test
  SOURCES tray_panel_test.cpp shell_windows_test.cpp desktop_setup_test.cpp
          bus_thread.cpp test_tray_host.cpp shots.cpp
  DEPS raze_platform_linux raze_app raze_platform_sim raze_sim raze_peer
  LABELS desktop)
if(TARGET raze_shell_desktop_test)
  target_include_directories(raze_shell_desktop_test PRIVATE ${PROJECT_SOURCE_DIR}/app/tests/shell)
endif()
