# Tests of the input part: the X codes and spare-key choice with every build; injection,
# the keyboard's kind and text focus on the test desktop, with a GTK window of their own.
raze_test(raze_platform_linux_input_test
  SOURCES input_codes_test.cpp
  DEPS raze_platform_linux raze_platform_test_support)

add_executable(raze_input_probe input_probe.cpp)
target_link_libraries(raze_input_probe PRIVATE PkgConfig::RAZE_INPUT)

raze_test(raze_platform_linux_input_desktop_test
  SOURCES xtest_input_test.cpp keyboard_kind_test.cpp text_focus_test.cpp
  DEPS raze_platform_linux raze_platform_test_support
  LABELS desktop)
if(TARGET raze_platform_linux_input_desktop_test)
  target_compile_definitions(raze_platform_linux_input_desktop_test
                             PRIVATE RAZE_INPUT_PROBE="$<TARGET_FILE:raze_input_probe>")
  add_dependencies(raze_platform_linux_input_desktop_test raze_input_probe)
endif()
