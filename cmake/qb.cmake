# Sources of a folder are picked up by pattern, so adding a file needs no edit here.
function(qb_glob out)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(${out} ${_src} PARENT_SCOPE)
endfunction()

# One test program per test folder; every TEST becomes its own CTest entry.
function(qb_test_dir name)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE qb_test_support GTest::gtest_main ${ARGN})
  # Where the sources are, for tests that read files of the tree: __FILE__ is
  # relative when a compiler cache rewrites paths, and ctest hands the tests
  # only the first of the variables below.
  target_compile_definitions(${name} PRIVATE QB_SOURCE_ROOT="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300
                       ENVIRONMENT "QB_BIN_DIR=${CMAKE_BINARY_DIR}/bin;QB_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
