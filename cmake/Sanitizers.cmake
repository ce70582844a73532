# RAZE_SANITIZE="address;undefined" or "thread": instrument everything we build.
if(RAZE_SANITIZE)
  string(REPLACE ";" "," _raze_san "${RAZE_SANITIZE}")
  add_compile_options(-fsanitize=${_raze_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_raze_san})
endif()
