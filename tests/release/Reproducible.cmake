# Builds the library twice, in two fresh folders of different path lengths,
# and checks that both files are byte for byte the build's own and hold no
# path of the source or build trees.
#   -DSOURCE=  the source tree        -DWORK=     a scratch folder
#   -DLIBRARY= the build's library    -DGENERATOR=, -DBUILD_TYPE=, -DTOOLCHAIN= (may be empty)
cmake_minimum_required(VERSION 3.25)

get_filename_component(name "${LIBRARY}" NAME)
file(SHA256 "${LIBRARY}" expected)
file(REMOVE_RECURSE "${WORK}")
set(options -G "${GENERATOR}" -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DTORVASIN_BUILD_TESTS=OFF)
if(TOOLCHAIN)
  list(APPEND options -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()

foreach(folder one a-second-build-folder/deeper)
  set(build "${WORK}/${folder}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${build}" ${options}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring ${build} failed:\n${output}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${build}" --target Torvasin
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "building ${build} failed:\n${output}")
  endif()

  file(SHA256 "${build}/${name}" actual)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${build}/${name} differs from ${LIBRARY}: ${actual}, expected ${expected}")
  endif()
  file(STRINGS "${build}/${name}" texts)
  foreach(text IN LISTS texts)
    foreach(path "${SOURCE}" "${WORK}")
      string(FIND "${text}" "${path}" at)
      if(NOT at EQUAL -1)
        message(FATAL_ERROR "${build}/${name} holds the path ${path}: '${text}'")
      endif()
    endforeach()
  endforeach()
endforeach()
file(REMOVE_RECURSE "${WORK}")
message(STATUS "${name}: ${expected}, the same from every folder")
