# The release package: one flat folder Torvasin-<version> with both
# libraries, the interface header, the README, the arena of the archive's
# platform and SHA256SUMS. The tarball holds torvasin-arena (Linux), the ZIP
# torvasin-arena.exe (Windows). A build holds only its own platform's
# library and arena, so the package takes the other ones from the other
# preset's build tree (TORVASIN_PACKAGE_OTHER_LIBRARY and
# TORVASIN_PACKAGE_OTHER_ARENA); when a file is missing the package goes
# without it.
if(TORVASIN_WINDOWS_I386)
  set(other "${PROJECT_SOURCE_DIR}/build/native/Torvasin.so")
  set(other_arena "")
  set(generators ZIP)
  set(own_arena windows)
else()
  set(other "${PROJECT_SOURCE_DIR}/build/windows-i386/Torvasin.dll")
  set(other_arena "${PROJECT_SOURCE_DIR}/build/windows-i386/torvasin-arena.exe")
  set(generators ZIP TGZ)
  set(own_arena linux)
endif()
set(TORVASIN_PACKAGE_OTHER_LIBRARY "${other}"
    CACHE FILEPATH "The other platform's library, packaged beside this build's")
set(TORVASIN_PACKAGE_OTHER_ARENA "${other_arena}"
    CACHE FILEPATH "The Windows arena, packaged in the ZIP made by the native build")

# Components: what every archive holds, each platform's arena, and the sums,
# which come last. `cmake --install` installs all of them.
install(FILES $<TARGET_FILE:Torvasin> ${PROJECT_SOURCE_DIR}/org_interface/OrgInterface.h
              ${PROJECT_SOURCE_DIR}/README.md DESTINATION . COMPONENT common)
install(FILES ${TORVASIN_PACKAGE_OTHER_LIBRARY} DESTINATION . OPTIONAL COMPONENT common)
if(TARGET torvasin-arena)
  install(PROGRAMS $<TARGET_FILE:torvasin-arena> DESTINATION . COMPONENT ${own_arena})
endif()
if(TORVASIN_PACKAGE_OTHER_ARENA)
  install(PROGRAMS ${TORVASIN_PACKAGE_OTHER_ARENA} DESTINATION . OPTIONAL COMPONENT windows)
endif()
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/Checksums.cmake COMPONENT sums)

set(CPACK_PACKAGE_NAME Torvasin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME Torvasin-${PROJECT_VERSION})
set(CPACK_GENERATOR ${generators})
# CPack leaves CPACK_GENERATOR set to the source package's generators.
set(TORVASIN_PACKAGE_GENERATORS ${generators})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
# Read by cpack for each generator: picks that archive's arena.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackageArchive.cmake)
include(CPack)
