# The release package: one flat folder Torvasin-<version> with both
# libraries, the interface header, the README and SHA256SUMS. A build holds
# only its own platform's library, so the package takes the other one from
# the other preset's build tree (TORVASIN_PACKAGE_OTHER_LIBRARY); when that
# file is missing the package holds this build's library alone.
if(TORVASIN_WINDOWS_I386)
  set(other "${PROJECT_SOURCE_DIR}/build/native/Torvasin.so")
  set(generators ZIP)
else()
  set(other "${PROJECT_SOURCE_DIR}/build/windows-i386/Torvasin.dll")
  set(generators ZIP TGZ)
endif()
set(TORVASIN_PACKAGE_OTHER_LIBRARY "${other}"
    CACHE FILEPATH "The other platform's library, packaged beside this build's")

install(FILES $<TARGET_FILE:Torvasin> ${PROJECT_SOURCE_DIR}/org_interface/OrgInterface.h
              ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
install(FILES ${TORVASIN_PACKAGE_OTHER_LIBRARY} DESTINATION . OPTIONAL)
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/Checksums.cmake)

set(CPACK_PACKAGE_NAME Torvasin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME Torvasin-${PROJECT_VERSION})
set(CPACK_GENERATOR ${generators})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
