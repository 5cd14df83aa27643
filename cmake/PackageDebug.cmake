# Run by cpack after each archive (CPACK_POST_BUILD_SCRIPTS): after this
# build tree's own archive (the tarball natively, the ZIP on Windows), packs
# the debug info of its stripped programs into Torvasin-<version>-debug,
# beside the package, in the same format.
if(NOT CPACK_GENERATOR STREQUAL CPACK_TORVASIN_DEBUG_GENERATOR OR NOT CPACK_TORVASIN_DEBUG_FILES)
  return()
endif()
set(name ${CPACK_PACKAGE_FILE_NAME}-debug)
set(staging "${CPACK_TOPLEVEL_DIRECTORY}/debug")
file(REMOVE_RECURSE "${staging}")
file(MAKE_DIRECTORY "${staging}/${name}")
file(COPY ${CPACK_TORVASIN_DEBUG_FILES} DESTINATION "${staging}/${name}")
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(archive "${CPACK_PACKAGE_DIRECTORY}/${name}.zip")
  set(mode cf)
  set(format --format=zip)
else()
  set(archive "${CPACK_PACKAGE_DIRECTORY}/${name}.tar.gz")
  set(mode czf)
  set(format --format=gnutar)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar ${mode} "${archive}" ${format} -- ${name}
                WORKING_DIRECTORY "${staging}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot write ${archive}")
endif()
message(STATUS "Debug info: ${archive}")
