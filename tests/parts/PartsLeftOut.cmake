# Configures a fresh tree with some packages taken away and checks what the
# configure says and does:
#   -DSOURCE=  the source tree            -DWORK=  a scratch folder
#   -DARGS=    configure arguments, | between them
#   -DEXPECT=  the messages, OPTION=PACKAGE with | between them: exactly one
#              line "Torvasin: ... left out (OPTION): not found: ..." naming
#              PACKAGE for each, and no other such line; with FAIL: in front,
#              the configure must fail with that message instead
#   -DBUILD=   ON: build the whole tree too, and check that it holds the
#              library (file name -DNAME=) of a fresh full tree, configured
#              with -DFULL_ARGS= (| between them) alone, byte for byte
#   -DGENERATOR=, -DBUILD_TYPE=, -DTOOLCHAIN= (may be empty)
# A part is in the tree (its folder arena/, bench/ or tests/ there) unless a
# message or the arguments turn it off.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/FreshTree.cmake)

string(REPLACE "|" ";" args "${ARGS}")
set(fails OFF)
if(EXPECT MATCHES "^FAIL:")
  set(fails ON)
  string(REGEX REPLACE "^FAIL:" "" EXPECT "${EXPECT}")
endif()
string(REPLACE "|" ";" expected "${EXPECT}")

file(REMOVE_RECURSE "${WORK}")
set(build "${WORK}/build")
set(options -G "${GENERATOR}" -DCMAKE_BUILD_TYPE=${BUILD_TYPE})
if(TOOLCHAIN)
  list(APPEND options -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${build}" ${options} ${args}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)

if(fails)
  if(status EQUAL 0)
    message(FATAL_ERROR "the configure succeeded; expected it to fail:\n${output}")
  endif()
  foreach(item IN LISTS expected)
    string(REGEX MATCH "^([^=]*)=(.*)$" pair "${item}")
    string(FIND "${output}" "left out (${CMAKE_MATCH_1}): not found: " at)
    string(FIND "${output}" "${CMAKE_MATCH_2}" named)
    if(at EQUAL -1 OR named EQUAL -1)
      message(FATAL_ERROR "the failed configure does not name ${CMAKE_MATCH_2} and "
                          "${CMAKE_MATCH_1}:\n${output}")
    endif()
  endforeach()
  file(REMOVE_RECURSE "${WORK}")
  return()
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the configure failed:\n${output}")
endif()

# The parts' messages: one line per part, naming its option and each
# package it misses.
string(REGEX MATCHALL "Torvasin: [^\n]*" lines "${output}")
set(options_named "")
foreach(item IN LISTS expected)
  string(REGEX MATCH "^([^=]*)=(.*)$" pair "${item}")
  list(APPEND options_named ${CMAKE_MATCH_1})
  set(found OFF)
  foreach(line IN LISTS lines)
    string(FIND "${line}" "left out (${CMAKE_MATCH_1}): not found: " at)
    string(FIND "${line}" "${CMAKE_MATCH_2}" named)
    if(NOT at EQUAL -1 AND NOT named EQUAL -1)
      set(found ON)
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "no line says that ${CMAKE_MATCH_2} is missing for ${CMAKE_MATCH_1}:\n"
                        "${output}")
  endif()
endforeach()
list(REMOVE_DUPLICATES options_named)
list(LENGTH options_named parts)
list(LENGTH lines count)
if(NOT count EQUAL parts)
  message(FATAL_ERROR "${count} lines about parts left out, expected ${parts}:\n${output}")
endif()

# Each part is in the tree exactly when nothing turned it off.
foreach(part arena bench tests validate)
  string(TOUPPER "TORVASIN_BUILD_${part}" option)
  set(wanted ON)
  if(option IN_LIST options_named OR "-D${option}=OFF" IN_LIST args)
    set(wanted OFF)
  endif()
  set(there OFF)
  if(EXISTS "${build}/${part}/cmake_install.cmake")
    set(there ON)
  endif()
  if(NOT wanted STREQUAL there)
    message(FATAL_ERROR "${part}/: expected in the tree: ${wanted}, there: ${there}\n${output}")
  endif()
endforeach()

if(BUILD)
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${build}" RESULT_VARIABLE status
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "building ${build} failed:\n${output}")
  endif()
  # The full tree is made here rather than taken from the build tree, whose
  # library may be older than the system headers it was built with.
  set(full "${WORK}/full")
  string(REPLACE "|" ";" full_args "${FULL_ARGS}")
  torvasin_fresh_library("${full}" ${options} ${full_args})
  file(SHA256 "${full}/${NAME}" expected_sum)
  file(SHA256 "${build}/${NAME}" actual_sum)
  if(NOT actual_sum STREQUAL expected_sum)
    message(FATAL_ERROR "${build}/${NAME} differs from ${full}/${NAME}, the full tree's")
  endif()
endif()
file(REMOVE_RECURSE "${WORK}")
