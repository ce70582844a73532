# Shell: dialogs, the note, the status item, the onboarding window and the desktop's setup.
# GTK 3 where there is a display; the terminal and the log stand in where there is none.
pkg_check_modules(RAZE_SHELL REQUIRED IMPORTED_TARGET
                  gtk+-3.0 ayatana-appindicator3-0.1 libnotify cairo cairo-svg json-glib-1.0)
target_sources(raze_platform_linux PRIVATE
  shell_parts.cpp gtk_start.cpp gtk_style.cpp
  terminal_dialogs.cpp logged_note.cpp logged_status_item.cpp
  gtk_dialogs.cpp gtk_onboarding_window.cpp gtk_note.cpp desktop_notification.cpp
  gtk_menu.cpp indicator_tray.cpp glyph.cpp gtk_statistics_window.cpp
  linux_desktop_setup.cpp firewall_check.cpp autostart_entry.cpp running_copy.cpp)
target_link_libraries(raze_platform_linux PUBLIC PkgConfig::RAZE_SHELL)
# Icons and the desktop entry: beside the installed program, else in the source tree.
set(RAZE_SHELL_DATA ${PROJECT_SOURCE_DIR}/app/data)
target_compile_definitions(raze_platform_linux PRIVATE RAZE_SHELL_DATA_DIR="${RAZE_SHELL_DATA}")

# Draws the icons in app/data/icons from the glyph's design.
add_executable(raze-make-icons make_icons.cpp)
target_link_libraries(raze-make-icons PRIVATE raze_platform_linux)
