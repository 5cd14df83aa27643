# The docs' checker on documents made here: it passes what a document shows
# truly, and fails, naming the document's line, a wrong figure, a missing or
# extra line, and a machine-dependent command that fails.
#   -DPYTHON=  -DCHECKER= check_docs.py  -DSOURCE=  -DBUILD=  -DWORK=
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(fence "```")

# check(NAME PASSES TEXT): the document NAME.md holding TEXT passes the
# checker when PASSES is ON; otherwise it fails naming NAME.md's line 3, the
# first command's.
function(check name passes text)
  file(WRITE "${WORK}/${name}.md" "# ${name}\n\n${text}")
  execute_process(COMMAND ${PYTHON} ${CHECKER} --source ${SOURCE} --build ${BUILD}
                          --work ${WORK}/run "${WORK}/${name}.md"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(passes AND NOT status EQUAL 0)
    message(FATAL_ERROR "${name}: the checker failed a true document:\n${output}")
  elseif(NOT passes AND (status EQUAL 0 OR NOT output MATCHES "${name}[.]md:4: FAILED"))
    message(FATAL_ERROR "${name}: the checker did not fail line 4 (${status}):\n${output}")
  endif()
endfunction()

check(true ON "${fence}console\n$ echo 157.95\n157.95\n$ printf 'a\\nb\\nc\\n'\na\n...\n${fence}\n")
check(continued ON "${fence}console\n$ echo one \\\n  two\none two\n$ for i in 1 2; do\n>   echo $i\n> done\n1\n2\n${fence}\n")
check(machine ON "${fence}console machine\n$ date\n${fence}\n")
check(not_run ON "${fence}sh\nfalse\n${fence}\n")
check(wrong_figure OFF "${fence}console\n$ echo 158.01\n157.95\n${fence}\n")
check(missing_line OFF "${fence}console\n$ echo one\none\ntwo\n${fence}\n")
check(extra_line OFF "${fence}console\n$ printf 'one\\ntwo\\n'\none\n${fence}\n")
check(machine_fails OFF "${fence}console machine\n$ false\n${fence}\n")
file(REMOVE_RECURSE "${WORK}")
