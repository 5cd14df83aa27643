# Included by the tests' CMake scripts that build the library in trees of
# their own, fresh, rather than trust the build tree's.
#   torvasin_fresh_library(FOLDER ARGS...) configures SOURCE in FOLDER with
#   ARGS and builds the target Torvasin there; a step that fails stops the
#   script with the step, the folder and what the step printed.
function(torvasin_fresh_library folder)
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${folder}" ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring ${folder} failed:\n${output}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${folder}" --target Torvasin
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "building ${folder} failed:\n${output}")
  endif()
endfunction()
