# The fuzz entry functions as a library, shared by the libFuzzer binaries (fuzz/) and the
# regression replay test (core/tests/regression/). Included from both; defined once.
if(NOT TARGET raze_fuzz_entries)
  set(_dir ${CMAKE_CURRENT_LIST_DIR})
  add_library(raze_fuzz_entries STATIC
    ${_dir}/common.cpp ${_dir}/host_fixture.cpp ${_dir}/datagram.cpp ${_dir}/session.cpp
    ${_dir}/input_event.cpp ${_dir}/records.cpp ${_dir}/pairing.cpp ${_dir}/paired_store.cpp
    ${_dir}/key_file.cpp ${_dir}/video_shard.cpp ${_dir}/friends.cpp
    ${_dir}/friend_session.cpp)
  target_include_directories(raze_fuzz_entries PUBLIC ${_dir})
  target_link_libraries(raze_fuzz_entries PUBLIC
    raze_host raze_peer raze_friends raze_stun raze_fec raze_pair raze_paired raze_crypto raze_proto raze_lib
    Threads::Threads)
  # Engine code that the fuzz build does not list by name gives coverage feedback too.
  if(RAZE_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    foreach(_lib raze_friends raze_session)
      target_compile_options(${_lib} PRIVATE -fsanitize=fuzzer-no-link)
    endforeach()
  endif()
endif()
