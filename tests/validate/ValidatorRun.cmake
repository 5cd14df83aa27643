# Included by the validator's test scripts: the validator run as a user runs
# it, and the checks of its answer, each failing the script with what it saw.
#   run_validator(ARGS...)    runs PROGRAM (through EMULATOR when set) with
#                             ARGS and shows what it printed; sets status,
#                             output and errors
#   expect_exit_status(WANT [WHICH])
#                             the status is WANT, or the script fails saying
#                             "exit status S[ WHICH], expected WANT"
#   expect_match(TEXT PATTERN WHAT)
#                             TEXT matches PATTERN, or the script fails
#                             saying WHAT and the pattern
function(run_validator)
  execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGN} RESULT_VARIABLE status
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  message(STATUS "${output}${errors}")
  set(status "${status}" PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
  set(errors "${errors}" PARENT_SCOPE)
endfunction()

function(expect_exit_status want)
  if(NOT status EQUAL want)
    set(which "")
    if(ARGC GREATER 1)
      set(which " ${ARGV1}")
    endif()
    message(FATAL_ERROR "exit status ${status}${which}, expected ${want}")
  endif()
endfunction()

function(expect_match text pattern what)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${what}: ${pattern}")
  endif()
endfunction()
