# Runs at install time (cmake --install, or cpack's staging): the units name
# the programs where this installation puts them, whatever the prefix.
set(_dest "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${QB_SYSTEMD_DIR}")
set(QB_SBINDIR "${CMAKE_INSTALL_PREFIX}/${QB_SBINDIR_REL}")
file(MAKE_DIRECTORY "${_dest}")
foreach(_unit quorbin-host.service quorbin-host-once.service)
  configure_file("${QB_DIST_DIR}/systemd/${_unit}.in" "${_dest}/${_unit}" @ONLY)
  message(STATUS "Installing: ${_dest}/${_unit}")
endforeach()
