# The DLL's resources, made from the same data the module is built from: a
# program built for this machine (not the target) writes the resource script,
# windres compiles it into quorbind.dll.
enable_language(RC)
find_program(QB_BUILD_CXX NAMES c++ g++ NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(_rc_tool ${CMAKE_BINARY_DIR}/resource_script)
set(_rc_script ${CMAKE_BINARY_DIR}/quorbind.rc)
set(_rc_sources
  ${CMAKE_SOURCE_DIR}/resources/tool/resource_script.cpp
  ${CMAKE_SOURCE_DIR}/resources/strings.cpp
  ${CMAKE_SOURCE_DIR}/resources/dialog_dpc1.cpp
  ${CMAKE_SOURCE_DIR}/resources/dialog_config.cpp
  ${CMAKE_SOURCE_DIR}/resources/dialog_confige.cpp
  # The build machine keeps no string resources: the table itself is written.
  ${CMAKE_SOURCE_DIR}/platform/ui/posix/string_resource.cpp)
file(GLOB _rc_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.h
     ${CMAKE_SOURCE_DIR}/platform/ui/*.h)
add_custom_command(
  OUTPUT ${_rc_script}
  COMMAND ${QB_BUILD_CXX} -std=c++20 -O0 -Wall -Wextra -Werror -I${CMAKE_SOURCE_DIR}
          ${_rc_sources} -o ${_rc_tool}
  COMMAND ${_rc_tool} ${_rc_script}
  DEPENDS ${_rc_sources} ${_rc_headers}
  COMMENT "Writing the module's resource script from its string table and dialog templates"
  VERBATIM)
target_sources(quorbind PRIVATE ${_rc_script})
