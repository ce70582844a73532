# Media: screen capture, video encoders, sound capture.
target_sources(raze_platform_linux PRIVATE x11_capture.cpp)
