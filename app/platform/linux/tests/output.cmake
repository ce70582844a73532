# Sound only in the headset, against the test desktop's sound server.
raze_test(raze_platform_output_test SOURCES pulse_output_diverter_test.cpp
          DEPS raze_platform_linux LABELS desktop)
