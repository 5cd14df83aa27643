# Writes the arena's man page from its --help and --version (help2man), with
# the sections of INCLUDE, and with the plug-in's default said as the
# program finds it (beside itself) instead of this build tree's path.
#   -DHELP2MAN=  -DPROGRAM= the arena  -DINCLUDE= the extra sections  -DOUTPUT=
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${HELP2MAN}" --no-info --section=1 --include=${INCLUDE}
                        "--name=run organism plug-ins on a grid and report what they did"
                        "${PROGRAM}"
                RESULT_VARIABLE status OUTPUT_VARIABLE page ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${PROGRAM}: ${error}")
endif()
# help2man writes each hyphen as \-, and a path in italics.
get_filename_component(folder "${PROGRAM}" DIRECTORY)
string(REPLACE "-" "\\-" escaped "${folder}")
string(REGEX REPLACE "\\(default: [^)]*Torvasin[.]so[^)]*\\)" "(default: Torvasin.so beside the program)"
                     page "${page}")
foreach(path "${folder}" "${escaped}")
  string(FIND "${page}" "${path}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the man page still names the build tree ${folder}")
  endif()
endforeach()
file(WRITE "${OUTPUT}.tmp" "${page}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
