# raze_module(NAME SOURCES ... [DEPS ...]): one engine concern as a small static library.
# Headers are included as "<module>/<file>.h" from core/src.
function(raze_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(raze_${name} STATIC ${M_SOURCES})
  target_include_directories(raze_${name} PUBLIC ${PROJECT_SOURCE_DIR}/core/src)
  target_link_libraries(raze_${name} PUBLIC ${M_DEPS})
endfunction()

# raze_test(NAME SOURCES ... [DEPS ...] [LABELS ...]): a GoogleTest binary registered with CTest.
# Label "concurrent" marks the tests that the TSan build runs.
function(raze_test name)
  if(NOT RAZE_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE RAZE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # One label per test binary: a list would not survive the discovery script.
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  # Desktop tests share one X server, sound server and keymap: they run one at a time.
  set(lock "")
  if(T_LABELS STREQUAL "desktop")
    set(lock RESOURCE_LOCK raze_desktop)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS ${T_LABELS} ${lock}
                       DISCOVERY_TIMEOUT 30)
endfunction()
