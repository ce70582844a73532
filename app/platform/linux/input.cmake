# Input: XTest injection with spare-key typing, the keyboard's kind from xkbcommon, GTK's
# double-click rule, and text focus from the accessibility bus.
pkg_check_modules(RAZE_INPUT REQUIRED IMPORTED_TARGET
                  xcb-xkb xkbcommon xkbcommon-x11 atspi-2 gtk+-3.0)
target_sources(raze_platform_linux PRIVATE
  x_input_codes.cpp spare_keys.cpp keyboard_mapping.cpp xkb_keyboard_watch.cpp
  gtk_double_click.cpp xtest_input_sink.cpp
  accessibility_bus.cpp atspi_text_focus.cpp)
target_link_libraries(raze_platform_linux PUBLIC PkgConfig::RAZE_INPUT)
