# Media: screen capture, video encoders, sound capture. A library of its own, so that its tests
# and benchmark link only what they use.
pkg_check_modules(RAZE_MEDIA REQUIRED IMPORTED_TARGET xcb-shm xcb-damage x264 libpulse)
# VAAPI for HEVC, through libavcodec.
pkg_check_modules(RAZE_VAAPI REQUIRED IMPORTED_TARGET libavcodec libavutil)
add_library(raze_linux_media STATIC
  nv12_convert.cpp nv12_convert_avx2.cpp
  shm_image.cpp damage_watch.cpp x11_frame_source.cpp x11_capture.cpp
  x264_encoder.cpp vaapi_encoder.cpp video_encoders.cpp
  pulse_sound_capture.cpp)
target_include_directories(raze_linux_media PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(raze_linux_media
  PUBLIC raze_platform PkgConfig::RAZE_X11 PkgConfig::RAZE_MEDIA PkgConfig::RAZE_VAAPI
         Threads::Threads)
target_link_libraries(raze_platform_linux PUBLIC raze_linux_media)
