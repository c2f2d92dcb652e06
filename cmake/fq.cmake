# fq_package(name [DEPS targets...] [TEST_DEPS targets...] [UNITY] [NO_UNITY_TESTS] [FOLDERS])
# fq_add_tests(target PREFIX prefix)
# fq_serial_suites(target suites...)
# fq_fuzzers(name [SOURCES files...] [LINK targets...])
# Builds src/<name>/*.cpp (tests, fuzzers and benchmarks excluded) into the
# library fq_<name>, and src/<name>/*_test.cpp into fq_<name>_tests, whose
# suites are registered with CTest one by one (fq_add_tests). With FOLDERS the
# files come from every folder under src/<name>.
#
# Build speed: every package inherits the following without a line of its own.
# - Precompiled headers (FQ_PCH, g++ only). Libraries reuse the precompiled
#   cmake/pch/lib.h of fq_pch_lib, test binaries cmake/pch/test.h of
#   fq_pch_test: one compile of the standard library, fmt, nlohmann-json, ImGui,
#   GoogleTest and GoogleMock for the whole build instead of one per file.
#   Reuse needs the same compiler flags and definitions in every target, so
#   flags go on the whole build (add_compile_options at the top level), never
#   on one target; a file or target whose flags differ still builds correctly,
#   only without the head start. CMake builds with -Winvalid-pch, so under
#   -Werror a file whose flags differ fails instead; so does a file that must
#   see a standard header differently (declares a runtime hook itself). Take
#   such a file out in the package's CMakeLists.txt, after fq_package(...):
#       set_source_files_properties(foo.cpp PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
# - Unity builds (while FQ_UNITY is on): the test files of every package, and
#   the library files of a package that asks with UNITY, are compiled
#   FQ_UNITY_BATCH at a time as one unit. Measured on the sanitizer build, a
#   file's fixed cost (loading the precompiled state, emitting its own copy of
#   every inline function and template it uses) is 1.7 s for a library file
#   and 4.5 s for a test file before its own code, and three git test files
#   took 44 s of compiler time alone and 22 s as one unit. A whole build
#   took 2,185 s of compute at 8 files a unit and 1,881 s at 16, its largest
#   compile 1.8 and 2.3 GB. Files of one unit
#   share one namespace scope: two files that both define the same helper in
#   an anonymous namespace (or a static function, or a macro they do not
#   #undef) no longer compile together. Give such helpers names of their own,
#   move a shared one into a header, put a test file's helpers in a namespace
#   named after the file (the views tests do), or, for a file that must stand
#   alone (one that includes X11 headers, whose macros break later files),
#   after fq_package(...):
#       set_source_files_properties(foo.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
#   A package whose tests are not ready for it says NO_UNITY_TESTS.
# - ccache as the compiler launcher (top-level CMakeLists.txt), with the
#   sloppiness that lets it cache compiles using a precompiled header.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(fq_pch_default ON)
else()
  # clang refuses, rather than ignores, a precompiled header built with other
  # flags; its builds (the fuzzers) are small.
  set(fq_pch_default OFF)
endif()
option(FQ_PCH "Precompile the heavy stable headers (g++)" ${fq_pch_default})
option(FQ_UNITY "Unity-build the test binaries and the libraries that ask for it" ON)
set(FQ_UNITY_BATCH 16 CACHE STRING "Source files per unity unit")

# -pthread defines _REENTRANT, which glibc's headers test: some packages get it
# from pkg-config (gio, libsecret), so every file gets it, keeping one
# precompiled state valid for all.
add_compile_options(-pthread)

if(FQ_PCH)
  add_library(fq_pch_lib STATIC ${CMAKE_CURRENT_LIST_DIR}/pch/pch.cpp)
  target_include_directories(fq_pch_lib PRIVATE /usr/include/imgui)
  target_precompile_headers(fq_pch_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/pch/lib.h)
  add_library(fq_pch_test STATIC ${CMAKE_CURRENT_LIST_DIR}/pch/pch.cpp)
  target_include_directories(fq_pch_test PRIVATE /usr/include/imgui)
  target_link_libraries(fq_pch_test PRIVATE GTest::gmock GTest::gtest)
  target_precompile_headers(fq_pch_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/pch/test.h)
endif()

# The speed-ups of a library target.
function(fq_library_speedups target)
  if(FQ_PCH)
    target_precompile_headers(${target} REUSE_FROM fq_pch_lib)
  endif()
endfunction()

# The speed-ups of a test binary; also for test binaries
# made outside fq_package. fq_test_speedups(target [UNITY])
function(fq_test_speedups target)
  if(FQ_PCH)
    target_precompile_headers(${target} REUSE_FROM fq_pch_test)
  endif()
  if(FQ_UNITY AND ARGV1 STREQUAL "UNITY")
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${FQ_UNITY_BATCH})
  endif()
endfunction()

# The main of every test binary (GoogleTest's, with an exit code for "all
# skipped"; see the file).
add_library(fq_test_main OBJECT ${CMAKE_CURRENT_LIST_DIR}/test_main.cpp)
target_link_libraries(fq_test_main PRIVATE GTest::gmock GTest::gtest)

# Registers the gtest suites of a test binary with CTest, one entry per suite
# named <prefix><Suite>, when CTest starts (cmake/test_suites.cmake): the list
# follows the binary without a new configure. The listing is kept until the
# binary, this registration, the script or its costs change, so a run pays one start of
# each binary for it, and only after a build.
set(fq_test_suites_script ${CMAKE_CURRENT_LIST_DIR}/test_suites.cmake)
set(fq_test_costs ${CMAKE_CURRENT_LIST_DIR}/test_costs.txt)
function(fq_add_tests target)
  cmake_parse_arguments(T "" "PREFIX" "" ${ARGN})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set(bin "$<TARGET_FILE:${target}>")
  set(listed "${base}_suites.cmake")
  set(script "${fq_test_suites_script}")
  set(costs "${fq_test_costs}")
  string(CONCAT content
    "if(EXISTS [==[${bin}]==])\n"
    "  if(NOT EXISTS [==[${listed}]==] OR\n"
    "     NOT [==[${listed}]==] IS_NEWER_THAN [==[${bin}]==] OR\n"
    "     NOT [==[${listed}]==] IS_NEWER_THAN [==[${script}]==] OR\n"
    "     NOT [==[${listed}]==] IS_NEWER_THAN [==[${costs}]==] OR\n"
    "     NOT [==[${listed}]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    set(FQ_TEST_BIN [==[${bin}]==])\n"
    "    set(FQ_TEST_PREFIX [==[${T_PREFIX}]==])\n"
    "    set(FQ_TEST_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
    "    set(FQ_TEST_SERIAL [==[$<TARGET_PROPERTY:${target},FQ_SERIAL_SUITES>]==])\n"
    "    set(FQ_TEST_RESULTS [==[${CMAKE_BINARY_DIR}/test-results]==])\n"
    "    set(FQ_TESTS_FILE [==[${listed}]==])\n"
    "    include([==[${script}]==])\n"
    "  endif()\n"
    "  include([==[${listed}]==])\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
# Suites of a test binary that send real input to the display: each runs as
# <prefix>serial.<Suite> while nothing else runs, with FQ_SERIAL_TESTS=1 (their
# fixtures skip without it), and not among the others.
function(fq_serial_suites target)
  set_property(TARGET ${target} APPEND PROPERTY FQ_SERIAL_SUITES ${ARGN})
endfunction()

# Sorts a list of paths by their file names. A package kept in folders fills
# its unity units in file-name order, as a flat folder would, so that moving a
# file to another folder never regroups the units (the files of one unit share
# their anonymous namespaces and macros).
function(fq_sort_by_file_name var)
  set(keyed)
  foreach(p IN LISTS ${var})
    get_filename_component(n ${p} NAME)
    list(APPEND keyed "${n}|${p}")
  endforeach()
  list(SORT keyed)
  list(TRANSFORM keyed REPLACE "^[^|]*\\|" "")
  set(${var} ${keyed} PARENT_SCOPE)
endfunction()

function(fq_package name)
  cmake_parse_arguments(P "UNITY;NO_UNITY_TESTS;FOLDERS" "" "DEPS;TEST_DEPS" ${ARGN})
  if(P_FOLDERS)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    fq_sort_by_file_name(srcs)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  set(tests ${srcs})
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  list(FILTER srcs EXCLUDE REGEX "_(test|fuzz|bench)\\.cpp$")
  set(lib fq_${name})
  if(srcs)
    add_library(${lib} STATIC ${srcs})
    target_include_directories(${lib} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${lib} PUBLIC ${P_DEPS})
    fq_library_speedups(${lib})
    if(FQ_UNITY AND P_UNITY)
      set_target_properties(${lib} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${FQ_UNITY_BATCH})
    endif()
  else()
    add_library(${lib} INTERFACE)
    target_include_directories(${lib} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${lib} INTERFACE ${P_DEPS})
  endif()

  if(tests)
    add_executable(${lib}_tests ${tests})
    target_link_libraries(${lib}_tests PRIVATE ${lib} ${P_TEST_DEPS} GTest::gmock GTest::gtest fq_test_main)
    # Named, not tested with if(TARGET): packages are added in name order, so
    # fq_testing may not exist yet; the name resolves at generate time.
    if(NOT name STREQUAL "testing")
      target_link_libraries(${lib}_tests PRIVATE fq_testing)
    endif()
    if(NOT P_NO_UNITY_TESTS)
      fq_test_speedups(${lib}_tests UNITY)
    else()
      fq_test_speedups(${lib}_tests)
    endif()
    fq_add_tests(${lib}_tests PREFIX "${name}.")
  endif()
endfunction()

# The libFuzzer targets of a package, built only by scripts/fuzz.sh (clang,
# -DFQ_FUZZ=ON): src/<name>/<target>_fuzz.cpp becomes fq_<name>_<target>_fuzz,
# linked to fq_<name>. A package whose library is too large to build for the
# fuzzers names the few SOURCES a target needs and what they LINK instead.
function(fq_fuzzers name)
  if(NOT FQ_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LINK" ${ARGN})
  if(NOT F_SOURCES AND NOT F_LINK)
    set(F_LINK fq_${name})
  endif()
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cpp)
  foreach(f IN LISTS fuzzers)
    get_filename_component(n ${f} NAME_WE)
    add_executable(fq_${name}_${n} ${f} ${F_SOURCES})
    target_include_directories(fq_${name}_${n} PRIVATE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(fq_${name}_${n} PRIVATE ${F_LINK})
    target_link_options(fq_${name}_${n} PRIVATE -fsanitize=fuzzer)
  endforeach()
endfunction()
