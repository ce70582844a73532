# Tests of the media part.
# libavcodec decodes what the encoder made, as the headset would; libpng writes a captured frame
# to look at; libpulse-simple plays the tone the sound capture must hear.
pkg_check_modules(RAZE_MEDIA_TEST REQUIRED IMPORTED_TARGET libavcodec libavutil libpng
                  libpulse-simple)

raze_test(raze_linux_media_test
  SOURCES media_nv12_test.cpp media_x264_test.cpp
  DEPS raze_linux_media PkgConfig::RAZE_MEDIA_TEST)

# Capture and sound on the test desktop: run under scripts/with-desktop.sh.
raze_test(raze_linux_media_desktop_test
  SOURCES media_capture_test.cpp media_sound_test.cpp
  DEPS raze_linux_media PkgConfig::RAZE_MEDIA_TEST PkgConfig::RAZE_X11
  LABELS desktop)
