# The docs' checker on documents made here: it passes what a document shows
# truly, and fails, naming the document's line, a wrong figure, a missing or
# extra line, a machine-dependent command that fails, a command that prints
# what it shows when its program is missing, and an excerpt that is not the
# file's.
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
check(missing_program OFF
      "${fence}console\n$ build/native/torvasin-arena --no-svg | grep -c '^no such line' || echo fine\n0\nfine\n${fence}\n")
check(excerpt ON "${fence}c from examples/organism/walker.c\n#include \"OrgInterface.h\"\n...\nORG_EXPORT void ORG_CALL OrgRun(IOrganism* self) {\n    if (self == NULL) return;\n${fence}\n")
check(wrong_excerpt OFF "${fence}c from examples/organism/walker.c\nORG_EXPORT void ORG_CALL OrgRun(IOrganism* self) {\n    self->lpVtbl->Release(self);\n${fence}\n")
file(REMOVE_RECURSE "${WORK}")
