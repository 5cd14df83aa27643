# The release package: one folder Torvasin-<version> with both libraries,
# the interface header, the package's README (docs/package/README.md), the
# LICENSE, the example organisms, the arena of the archive's platform and
# SHA256SUMS over every other file. The tarball holds torvasin-arena (Linux)
# and its man page, the ZIP torvasin-arena.exe (Windows). A build holds only
# its own platform's library and arena, so the package takes the other ones
# from the other preset's build tree (TORVASIN_PACKAGE_OTHER_LIBRARY and
# TORVASIN_PACKAGE_OTHER_ARENA); when a file is missing the package goes
# without it.
#
# Programs are packaged stripped, from release/ in the build tree; their
# debug info stays apart, in release/NAME.debug (each stripped file names its
# own with a GNU debug link), and cpack packs those files into
# Torvasin-<version>-debug.tar.gz (the ZIP from a Windows tree) beside the
# package.
set(release ${CMAKE_BINARY_DIR}/release)
if(TORVASIN_WINDOWS_I386)
  set(other "${PROJECT_SOURCE_DIR}/build/native/release/Torvasin.so")
  set(other_arena "")
  set(generators ZIP)
  set(own_arena windows)
  set(debug_generator ZIP)
else()
  set(other "${PROJECT_SOURCE_DIR}/build/windows-i386/Torvasin.dll")
  set(other_arena "${PROJECT_SOURCE_DIR}/build/windows-i386/release/torvasin-arena.exe")
  set(generators ZIP TGZ)
  set(own_arena linux)
  set(debug_generator TGZ)
endif()
# Trees configured before the programs were packaged stripped name the
# unstripped files; they move on to the stripped ones.
foreach(pair "TORVASIN_PACKAGE_OTHER_LIBRARY|build/native/Torvasin.so"
             "TORVASIN_PACKAGE_OTHER_ARENA|build/windows-i386/torvasin-arena.exe")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 variable)
  list(GET pair 1 unstripped)
  if("${${variable}}" STREQUAL "${PROJECT_SOURCE_DIR}/${unstripped}")
    unset(${variable} CACHE)
  endif()
endforeach()
set(TORVASIN_PACKAGE_OTHER_LIBRARY "${other}"
    CACHE FILEPATH "The other platform's library, packaged beside this build's")
set(TORVASIN_PACKAGE_OTHER_ARENA "${other_arena}"
    CACHE FILEPATH "The Windows arena, packaged in the ZIP made by the native build")

# torvasin_stripped(TARGET NAME): release/NAME, the target's file without its
# debug info, and release/NAME.debug, the debug info alone.
set(debug_files "")
set(release_files "")
function(torvasin_stripped target name)
  set(out ${release}/${name})
  add_custom_command(
    OUTPUT ${out} ${out}.debug
    COMMAND ${CMAKE_COMMAND} -E make_directory ${release}
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${out}.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-debug --strip-unneeded --add-gnu-debuglink=${out}.debug
            $<TARGET_FILE:${target}> ${out}
    DEPENDS ${target} COMMENT "Stripping ${name}" VERBATIM)
  set(release_files ${release_files} ${out} PARENT_SCOPE)
  set(debug_files ${debug_files} ${out}.debug PARENT_SCOPE)
endfunction()

# The DLL is linked stripped already and is copied as it is, so that
# release/ holds each arena beside its plug-in; the other programs are
# stripped here.
if(TORVASIN_WINDOWS_I386)
  set(library ${release}/Torvasin.dll)
  add_custom_command(OUTPUT ${library} COMMAND ${CMAKE_COMMAND} -E make_directory ${release}
                     COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Torvasin> ${library}
                     DEPENDS Torvasin VERBATIM)
  list(APPEND release_files ${library})
else()
  torvasin_stripped(Torvasin Torvasin.so)
  set(library ${release}/Torvasin.so)
endif()
set(arena "")
if(TARGET torvasin-arena)
  set(arena ${release}/torvasin-arena${CMAKE_EXECUTABLE_SUFFIX})
  torvasin_stripped(torvasin-arena torvasin-arena${CMAKE_EXECUTABLE_SUFFIX})
endif()

# The man page, from the arena's --help (help2man), for the tarball.
set(man_page "")
if(TARGET torvasin-arena AND NOT CMAKE_CROSSCOMPILING)
  find_program(TORVASIN_HELP2MAN help2man)
  if(TORVASIN_HELP2MAN)
    set(man_page ${release}/torvasin-arena.1)
    add_custom_command(
      OUTPUT ${man_page}
      COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${TORVASIN_HELP2MAN} -DPROGRAM=$<TARGET_FILE:torvasin-arena>
              -DINCLUDE=${PROJECT_SOURCE_DIR}/docs/man/torvasin-arena.h2m -DOUTPUT=${man_page}
              -P ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake
      DEPENDS torvasin-arena ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake
              ${PROJECT_SOURCE_DIR}/docs/man/torvasin-arena.h2m
      COMMENT "Writing the man page torvasin-arena.1" VERBATIM)
    list(APPEND release_files ${man_page})
  elseif(TORVASIN_REQUIRE_PARTS)
    message(FATAL_ERROR "The man page needs help2man (Debian's help2man)")
  else()
    message(STATUS "The man page is left out: help2man (Debian's help2man) not found")
  endif()
endif()
add_custom_target(torvasin_release ALL DEPENDS ${release_files} ${debug_files})
# What the package holds of this build, for its test.
set(TORVASIN_RELEASE_LIBRARY ${library})
set(TORVASIN_RELEASE_ARENA ${arena})
set(TORVASIN_RELEASE_MAN_PAGE ${man_page})
set(TORVASIN_RELEASE_DEBUG_FILES ${debug_files})
set(TORVASIN_RELEASE_DEBUG_GENERATOR ${debug_generator})

# Components: what every archive holds, each platform's arena, and the sums,
# which come last. `cmake --install` installs all of them.
install(FILES ${library} ${PROJECT_SOURCE_DIR}/org_interface/OrgInterface.h
              ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT common)
install(FILES ${PROJECT_SOURCE_DIR}/docs/package/README.md DESTINATION . COMPONENT common)
install(FILES ${PROJECT_SOURCE_DIR}/examples/organism/walker.c
              ${PROJECT_SOURCE_DIR}/examples/organism/climber.cpp
              ${PROJECT_SOURCE_DIR}/examples/organism/OrgTurnGuard.h
              ${PROJECT_SOURCE_DIR}/examples/organism/organism.def
        DESTINATION examples COMPONENT common)
install(FILES ${TORVASIN_PACKAGE_OTHER_LIBRARY} DESTINATION . OPTIONAL COMPONENT common)
if(arena)
  install(PROGRAMS ${arena} DESTINATION . COMPONENT ${own_arena})
endif()
if(man_page)
  install(FILES ${man_page} DESTINATION . COMPONENT linux)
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
# Run by cpack after each archive: the debug archive, after this tree's own.
set(CPACK_TORVASIN_DEBUG_FILES ${debug_files})
set(CPACK_TORVASIN_DEBUG_GENERATOR ${debug_generator})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageDebug.cmake)
include(CPack)
