# -DEMBERVOX_FUZZ=ON builds the libFuzzer targets of the parsers of outside input with clang (whatever
# compiler the main build uses) and registers one CTest case per target that runs its seed corpus once.
# tests/foundation/data-tools/fuzz/run-fuzzers SECONDS runs them for longer.
option(EMBERVOX_FUZZ "Build the libFuzzer targets of the parsers of outside input (needs clang)" OFF)
if(EMBERVOX_FUZZ)
  include(ExternalProject)
  set(fwfiles_fuzz_dir ${CMAKE_BINARY_DIR}/fuzz-fwfiles)
  ExternalProject_Add(fwfiles_fuzzers
    SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
    BINARY_DIR ${fwfiles_fuzz_dir}
    CMAKE_ARGS -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
               -DEMBERVOX_ROOT=${CMAKE_SOURCE_DIR}
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
  file(GLOB fwfiles_fuzz_sources RELATIVE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/fuzz_*.cpp)
  list(REMOVE_ITEM fwfiles_fuzz_sources fuzz_seeds.cpp)
  foreach(source ${fwfiles_fuzz_sources})
    get_filename_component(name ${source} NAME_WE)
    string(REPLACE "fuzz_" "" corpus ${name})
    add_test(NAME fwfiles_${name}_seeds
      COMMAND ${fwfiles_fuzz_dir}/${name} -runs=0 ${fwfiles_fuzz_dir}/corpus/${corpus})
    set_tests_properties(fwfiles_${name}_seeds PROPERTIES
      LABELS unit TIMEOUT 120
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:detect_odr_violation=0;LSAN_OPTIONS=suppressions='${CMAKE_SOURCE_DIR}/tests/lsan.supp':print_suppressions=0")
  endforeach()
endif()
