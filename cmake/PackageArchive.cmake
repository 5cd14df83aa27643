# Read by cpack before each archive (CPACK_PROJECT_CONFIG_FILE): one folder
# of the common files, this archive's arena (Linux in the tarball, Windows
# in the ZIP) and SHA256SUMS over all of them, installed in that order.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(arena linux)
else()
  set(arena windows)
endif()
list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build)
list(GET CPACK_INSTALL_CMAKE_PROJECTS 1 project)
set(CPACK_INSTALL_CMAKE_PROJECTS "")
foreach(component common ${arena} sums)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${build}" "${project}" ${component} /)
endforeach()
