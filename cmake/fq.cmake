# fq_package(name [DEPS targets...] [TEST_DEPS targets...])
# Builds src/<name>/*.cpp (tests, fuzzers and benchmarks excluded) into the
# library fq_<name>, and src/<name>/*_test.cpp into fq_<name>_tests, whose
# cases are registered with CTest one by one.
function(fq_package name)
  cmake_parse_arguments(P "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_(test|fuzz|bench)\\.cpp$")
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(lib fq_${name})
  if(srcs)
    add_library(${lib} STATIC ${srcs})
    target_include_directories(${lib} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${lib} PUBLIC ${P_DEPS})
  else()
    add_library(${lib} INTERFACE)
    target_include_directories(${lib} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${lib} INTERFACE ${P_DEPS})
  endif()
  
  if(tests)
    add_executable(${lib}_tests ${tests})
    target_link_libraries(${lib}_tests PRIVATE ${lib} ${P_TEST_DEPS} GTest::gmock GTest::gtest_main)
    # Named, not tested with if(TARGET): packages are added in name order, so
    # fq_testing may not exist yet; the name resolves at generate time.
    if(NOT name STREQUAL "testing")
      target_link_libraries(${lib}_tests PRIVATE fq_testing)
    endif()
    target_compile_definitions(${lib}_tests PRIVATE
      FQ_SOURCE_DIR="${CMAKE_SOURCE_DIR}" FQ_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${lib}_tests
      DISCOVERY_MODE PRE_TEST
      TEST_PREFIX "${name}."
      PROPERTIES TIMEOUT 300
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
endfunction()
