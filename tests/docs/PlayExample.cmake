# Plays an example organism in the arena against Torvasin, as
# docs/organisms.md does, and checks what the summary says: the example
# drives Cobalt, every turn of both kinds ran, and the example's organisms
# did something. Then the same run with the arena's own failure in one of
# the example's turns: that turn fails and the run goes on.
#   -DPROGRAM= the arena   -DEMULATOR= what runs it (empty natively)
#   -DEXAMPLE= the example's library, beside the arena   -DWORK= the arena's folder
cmake_minimum_required(VERSION 3.25)

get_filename_component(library "${EXAMPLE}" NAME)

# play(WHAT FAILED ARGS...): the run with ARGS must end normally with the
# example's kind reporting FAILED.
function(play what failed)
  execute_process(COMMAND ${EMULATOR} "${PROGRAM}" --no-svg --quiet --ticks 100
                          --kind Cobalt=${library} ${ARGN}
                  WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${library} (${what}): the arena exited with ${status}:\n${out}${err}")
  endif()
  foreach(line "Amber: plug-in 'Torvasin', 0 failed turns" "Cobalt: plug-in '${library}', ${failed}")
    string(FIND "${out}" "${line}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${library} (${what}): no line '${line}' in\n${out}${err}")
    endif()
  endforeach()
  # Cobalt's row: alive, moves, attacks, hits, gated, mean level.
  if(NOT out MATCHES "\nCobalt +([0-9]+)/100 +([0-9]+) +([0-9]+) +([0-9]+) +([0-9]+) ")
    message(FATAL_ERROR "${library} (${what}): no row for Cobalt in\n${out}")
  endif()
  math(EXPR actions "${CMAKE_MATCH_2} + ${CMAKE_MATCH_3} + ${CMAKE_MATCH_5}")
  if(actions EQUAL 0)
    message(FATAL_ERROR "${library} (${what}): Cobalt never moved, attacked or healed:\n${out}")
  endif()
  message(STATUS "${library} (${what}):\n${out}")
endfunction()

play("plays" "0 failed turns")
# Organism 2 is a Cobalt; every example makes at least three calls a turn.
play("fails one turn" "1 failed turn" --fail-call 3:2:3)
