# Runs the validator (through EMULATOR when set) as a user would and checks
# what they see:
# - MODE usage: with ARGS (";"-separated), the exit status is STATUS and the
#   output matches PATTERN;
# - MODE reproduce: the fuzzing check on PLUGIN names a seed, and
#   --reproduce with it plays that turn again, printing its calls up to
#   the one after which the plug-in crashes.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/ValidatorRun.cmake)
if(MODE STREQUAL "usage")
  string(REPLACE "," ";" arguments "${ARGS}")
  run_validator(${arguments})
  expect_exit_status(${STATUS})
  expect_match("${output}${errors}" "${PATTERN}" "no match")
elseif(MODE STREQUAL "reproduce")
  run_validator(--include fuzz.answers ${PLUGIN})
  if(NOT output MATCHES "CRASH fuzz.answers: .*replay it with --reproduce (0x[0-9A-F]+)")
    message(FATAL_ERROR "no seed to reproduce")
  endif()
  set(seed ${CMAKE_MATCH_1})
  run_validator(--reproduce ${seed} ${PLUGIN})
  # The fixture crashes right after GaugeA answers a value whose low four
  # bits are 7, when GetX's were 3: natively the process ends there; on
  # Windows the host catches the access violation and says so.
  if(NOT output MATCHES "turn of seed ${seed}.*\\[[0-9]+\\] GetX\\(\\) -> -?[0-9]+\n.*\\[[0-9]+\\] GaugeA\\(\\) -> [0-9]+\n(CRASH [^\n]*\n)?$")
    message(FATAL_ERROR "the turn's calls do not end at the crash")
  endif()
  expect_exit_status(1 "of the turn of seed ${seed}")
endif()
