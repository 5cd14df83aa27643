# Builds the library twice, in two fresh folders of different path lengths,
# and checks that the two files are the same, byte for byte, and hold no
# path of the source or build trees. The build tree's own library is left
# out on purpose: it may be older than the system headers it was built
# with (a package upgrade keeps a header's packaged date, so the build does
# not see it change), and the release is what a fresh build makes.
#   -DSOURCE=  the source tree        -DWORK=     a scratch folder
#   -DNAME=    the library's file name
#   -DGENERATOR=, -DBUILD_TYPE=, -DTOOLCHAIN= (may be empty)
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/FreshTree.cmake)

file(REMOVE_RECURSE "${WORK}")
set(options -G "${GENERATOR}" -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DTORVASIN_BUILD_TESTS=OFF
            -DTORVASIN_BUILD_ARENA=OFF -DTORVASIN_BUILD_BENCH=OFF)
if(TOOLCHAIN)
  list(APPEND options -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()

set(sums "")
foreach(folder one a-second-build-folder/deeper)
  set(build "${WORK}/${folder}")
  torvasin_fresh_library("${build}" ${options})

  file(SHA256 "${build}/${NAME}" sum)
  list(APPEND sums ${sum})
  file(STRINGS "${build}/${NAME}" texts)
  foreach(text IN LISTS texts)
    foreach(path "${SOURCE}" "${WORK}")
      string(FIND "${text}" "${path}" at)
      if(NOT at EQUAL -1)
        message(FATAL_ERROR "${build}/${NAME} holds the path ${path}: '${text}'")
      endif()
    endforeach()
  endforeach()
endforeach()
list(GET sums 0 first)
list(GET sums 1 second)
if(NOT first STREQUAL second)
  message(FATAL_ERROR "${WORK}/one/${NAME} (${first}) differs from "
                      "${WORK}/a-second-build-folder/deeper/${NAME} (${second})")
endif()
file(REMOVE_RECURSE "${WORK}")
message(STATUS "${NAME}: ${first}, the same from every folder")
