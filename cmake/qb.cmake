# Sources of a folder are picked up by pattern, so adding a file needs no edit
# here.  A folder with back ends keeps them in posix/ and win32/; the build's
# own is added to the shared sources.
if(WIN32)
  set(QB_PLATFORM_DIR win32)
else()
  set(QB_PLATFORM_DIR posix)
endif()
function(qb_glob out)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/${QB_PLATFORM_DIR}/*.cpp)
  set(${out} ${_src} PARENT_SCOPE)
endfunction()

# The tests where threads meet carry the label "threads", which the
# ThreadSanitizer run picks.  They are known by name, as the pattern says.
set(QB_THREAD_TESTS "Concurren|Thread|Race|HostUi|ConsoleMirror|WebServer|WebChangeFeed|OnceWatch|StatusPanel|ListControl|Console|Dispatch|Send|Poll")

# One test program per test folder; every TEST becomes its own CTest entry.
function(qb_test_dir name)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/${QB_PLATFORM_DIR}/*_test.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE qb_test_support GTest::gtest_main ${ARGN})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300
                       ENVIRONMENT "QB_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
  # Runs after the discovered list is read, when ctest starts.
  set(_labels ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${_labels}
       "foreach(_t IN LISTS ${name}_TESTS)\n"
       "  if(_t MATCHES \"${QB_THREAD_TESTS}\")\n"
       "    set_tests_properties(\"\${_t}\" PROPERTIES LABELS threads)\n"
       "  endif()\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_labels})
endfunction()
