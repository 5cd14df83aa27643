# Runs torvasin-arena as a user does and checks the outcome.
#   -DMODE=determinism  the same options twice give the same output and
#                       picture, byte for byte; another seed gives another run
#   -DMODE=bad-input    -DARGS=a|b|c: exit status 2, nothing on standard
#                       output, standard error matching -DMESSAGE, and the
#                       picture, summary, statistics and replay page of an
#                       earlier run untouched
#   -DMODE=compare      -DNATIVE=program: the same output, error stream,
#                       picture, statistics and replay page as that program
#   -DMODE=render       -DARGS=a|b|c: the run succeeds and rsvg-convert
#                       (-DRSVG) renders its picture
#   -DMODE=jobs         a batch in 3 processes (--jobs 3) gives the output,
#                       error stream and every output file of --jobs 1,
#                       byte for byte, also with the statistics on standard
#                       output and the summary as CSV
# -DPROGRAM is the arena, -DEMULATOR what runs it (empty natively), -DWORK a
# folder for the files.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# Options that give a busy run: crowded, with a traced turn and the arena's
# own failure in another.
set(options --width 48 --height 40 --kinds 3 --organisms 40 --ticks 60 --trace 10:7
            --fail-call 12:9:30)

# Runs a program in WORK; its output goes to NAME.out and NAME.err.
function(run name)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status
                  OUTPUT_FILE "${WORK}/${name}.out" ERROR_FILE "${WORK}/${name}.err")
  file(READ "${WORK}/${name}.err" err)
  set(${name}_status "${status}" PARENT_SCOPE)
  set(${name}_err "${err}" PARENT_SCOPE)
endfunction()

function(expect_success name)
  if(NOT "${${name}_status}" STREQUAL "0")
    message(FATAL_ERROR "${name}: exit status ${${name}_status}\n${${name}_err}")
  endif()
endfunction()

function(expect_same_file a b what)
  file(SHA256 "${WORK}/${a}" first)
  file(SHA256 "${WORK}/${b}" second)
  if(NOT first STREQUAL second)
    file(READ "${WORK}/${a}" left LIMIT 4000)
    file(READ "${WORK}/${b}" right LIMIT 4000)
    message(FATAL_ERROR "${what}: ${a} and ${b} differ\n--- ${a}\n${left}\n--- ${b}\n${right}")
  endif()
endfunction()

# A file's text without the lines that name the seed.
function(without_seed file variable)
  file(READ "${WORK}/${file}" text)
  string(REGEX REPLACE "torvasin-arena: [^\n<]*seed [0-9]+" "" text "${text}")
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "determinism")
  run(first ${EMULATOR} ${PROGRAM} ${options} --seed 5 --svg first.svg)
  run(second ${EMULATOR} ${PROGRAM} ${options} --seed 5 --svg second.svg)
  run(other ${EMULATOR} ${PROGRAM} ${options} --seed 6 --svg other.svg)
  expect_success(first)
  expect_success(second)
  expect_success(other)
  expect_same_file(first.out second.out "summary and trace")
  expect_same_file(first.err second.err "reports")
  expect_same_file(first.svg second.svg "picture")
  without_seed(first.out first_out)
  without_seed(other.out other_out)
  without_seed(first.svg first_svg)
  without_seed(other.svg other_svg)
  if(first_out STREQUAL other_out OR first_svg STREQUAL other_svg)
    message(FATAL_ERROR "seeds 5 and 6 gave the same run")
  endif()
  file(READ "${WORK}/first.out" text)
  if(NOT text MATCHES "\nfailed turns: 1\n$" OR NOT text MATCHES "^trace: tick 10, organism 7 ")
    message(FATAL_ERROR "unexpected output:\n${text}")
  endif()

elseif(MODE STREQUAL "bad-input")
  string(REPLACE "|" ";" arguments "${ARGS}")
  # Each output of an earlier run, unless the case names that option itself.
  set(kept_svg "<svg>an earlier picture</svg>\n")
  set(kept_txt "an earlier summary\n")
  set(kept_csv "tick,kind\n1,Amber\n")
  set(kept_html "<p>an earlier replay</p>\n")
  foreach(output svg txt csv html)
    file(WRITE "${WORK}/kept.${output}" "${kept_${output}}")
  endforeach()
  list(PREPEND arguments --svg kept.svg)
  foreach(option_file summary:txt stats:csv html:html)
    string(REPLACE ":" ";" option_file "${option_file}")
    list(GET option_file 0 option)
    list(GET option_file 1 extension)
    if(NOT arguments MATCHES "--${option}")
      list(PREPEND arguments --${option} kept.${extension})
    endif()
  endforeach()
  run(bad ${EMULATOR} ${PROGRAM} ${arguments})
  foreach(output svg txt csv html)
    file(READ "${WORK}/kept.${output}" after)
    if(NOT after STREQUAL kept_${output})
      message(FATAL_ERROR "kept.${output} changed:\n${after}")
    endif()
  endforeach()
  file(GLOB left "${WORK}/.kept*")
  if(left)
    message(FATAL_ERROR "a temporary file was left: ${left}")
  endif()
  file(READ "${WORK}/bad.out" out)
  if(NOT bad_status STREQUAL "2" OR NOT out STREQUAL "" OR NOT bad_err MATCHES "${MESSAGE}")
    message(FATAL_ERROR "exit status ${bad_status}, expected 2\nout: ${out}\nerr: ${bad_err}"
                        "expected err: ${MESSAGE}")
  endif()

elseif(MODE STREQUAL "compare")
  if(NOT EXISTS "${NATIVE}")
    message("SKIPPED: no native arena at ${NATIVE}; build the native preset first")
    return()
  endif()
  run(native "${NATIVE}" ${options} --seed 11 --svg native.svg --stats native.csv
      --html native.html)
  run(windows ${EMULATOR} ${PROGRAM} ${options} --seed 11 --svg windows.svg --stats windows.csv
      --html windows.html)
  run(native_json "${NATIVE}" ${options} --seed 11 --no-svg --stats native.jsonl)
  run(windows_json ${EMULATOR} ${PROGRAM} ${options} --seed 11 --no-svg --stats windows.jsonl)
  foreach(name native windows native_json windows_json)
    expect_success(${name})
  endforeach()
  expect_same_file(native.out windows.out "summary and trace")
  expect_same_file(native.err windows.err "reports")
  expect_same_file(native.svg windows.svg "picture")
  expect_same_file(native.csv windows.csv "statistics")
  expect_same_file(native.jsonl windows.jsonl "statistics as JSON Lines")
  # The pages differ only in the command the inspector shows: each names its
  # own program and folder, quoted for its platform's shell.
  foreach(side native windows)
    file(READ "${WORK}/${side}.html" page)
    string(REGEX REPLACE "\"command\":\"([^\"\\\\]|\\\\.)*\",\"folder\":\"([^\"\\\\]|\\\\.)*\",\"shell\":\"[a-z]+\""
           "" page "${page}")
    file(WRITE "${WORK}/${side}-page.html" "${page}")
  endforeach()
  file(READ "${WORK}/windows.html" page LIMIT 2000000)
  if(NOT page MATCHES "\"command\":\"[A-Z]:\\\\\\\\[^\"]*torvasin-arena.exe --width 48 " OR
     NOT page MATCHES "\"shell\":\"cmd\"")
    message(FATAL_ERROR "the Windows page's command is not the program's path for cmd")
  endif()
  expect_same_file(native-page.html windows-page.html "replay page, but for its command")
  # The Windows page's command, run by cmd from the page's folder, traces the
  # turn of the same run.
  string(REGEX MATCH "\"command\":\"([^\"]*)\"" command "${page}")
  string(REPLACE "\\\\" "\\" command "${CMAKE_MATCH_1}")
  file(WRITE "${WORK}/page-command.bat" "@echo off\r\n${command} --trace 10:7\r\n")
  run(pasted ${EMULATOR} cmd /c page-command.bat)
  file(STRINGS "${WORK}/pasted.out" pasted_first LIMIT_COUNT 1)
  file(STRINGS "${WORK}/windows.out" windows_first LIMIT_COUNT 1)
  if(NOT pasted_status STREQUAL "0" OR NOT pasted_first STREQUAL windows_first OR
     NOT pasted_first MATCHES "^trace: tick 10, organism 7 ")
    message(FATAL_ERROR "the page's command '${command}' in cmd: status ${pasted_status}, "
                        "'${pasted_first}', not '${windows_first}'\n${pasted_err}")
  endif()

elseif(MODE STREQUAL "render")
  string(REPLACE "|" ";" arguments "${ARGS}")
  run(big ${EMULATOR} ${PROGRAM} ${arguments} --svg big.svg)
  expect_success(big)
  file(SIZE "${WORK}/big.svg" size)
  execute_process(COMMAND "${RSVG}" -w 600 -o big.png big.svg WORKING_DIRECTORY "${WORK}"
                  RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status STREQUAL "0" OR NOT EXISTS "${WORK}/big.png")
    message(FATAL_ERROR "rsvg-convert cannot render the ${size}-byte picture: ${error}")
  endif()
  message("the ${size}-byte picture renders")

elseif(MODE STREQUAL "jobs")
  set(batch ${options} --seed 3 --runs 5)
  foreach(jobs 1 3)
    set(j j${jobs})
    run(${j} ${EMULATOR} ${PROGRAM} ${batch} --jobs ${jobs} --svg ${j}.svg --summary ${j}.txt
        --stats ${j}.csv --html ${j}.html --stats-organisms ${j}-organisms.jsonl)
    run(${j}_out ${EMULATOR} ${PROGRAM} ${batch} --jobs ${jobs} --no-svg --stats -
        --summary ${j}-summary.csv --stats-organisms ${j}-organisms.csv)
    expect_success(${j})
    expect_success(${j}_out)
  endforeach()
  foreach(pair out:summary|trace err:reports svg:picture txt:summary csv:statistics
          html:page -organisms.jsonl:organisms _out.out:statistics|on|standard|output
          _out.err:summary|trace|and|reports -summary.csv:CSV|summary
          -organisms.csv:organisms|as|CSV)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 suffix)
    list(GET pair 1 what)
    string(REPLACE "|" " " what "${what}")
    if(suffix MATCHES "^[a-z]")
      set(suffix ".${suffix}")
    endif()
    expect_same_file(j1${suffix} j3${suffix} "--jobs 3 against --jobs 1, ${what}")
  endforeach()
  file(READ "${WORK}/j1.out" text)
  if(NOT text MATCHES "seeds 3 to 7" OR NOT text MATCHES "^trace: tick 10, organism 7 ")
    message(FATAL_ERROR "unexpected output:\n${text}")
  endif()

else()
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()
