# RAZE_SANITIZE="address;undefined" or "thread": instrument everything we build.
if(RAZE_SANITIZE)
  string(REPLACE ";" "," _raze_san "${RAZE_SANITIZE}")
  add_compile_options(-fsanitize=${_raze_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_raze_san})
  # The checks a release build leaves out (the main-thread assertions) run with these tests.
  add_compile_definitions(RAZE_DEBUG_CHECKS=1)
endif()
