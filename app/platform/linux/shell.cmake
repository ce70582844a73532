# Shell: dialogs, the note, the status item.
target_sources(raze_platform_linux PRIVATE terminal_dialogs.cpp logged_note.cpp
                                           logged_status_item.cpp)
