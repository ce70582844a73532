# Warnings for every target of the project (third-party code comes in as packages).
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
                    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 warns about std::string/vector internals at -O2; it is noise, not our code.
  add_compile_options(-Wno-restrict -Wno-stringop-overflow -Wno-array-bounds)
endif()
# CI builds (scripts/test.sh, sanitize.sh, fuzz.sh) fail on any warning; package and developer
# builds keep warnings as warnings, so a newer compiler's new warning does not stop a build.
option(RAZE_WERROR "Treat compiler warnings as errors" OFF)
if(RAZE_WERROR)
  add_compile_options(-Werror)
endif()
