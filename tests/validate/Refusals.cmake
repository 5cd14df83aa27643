# What a user sees of the validator's answers beyond the checks themselves,
# one CASE at a time (through EMULATOR when set):
# - not_a_plugin: a text file, and a library of the other system, each
#   refused in one line that names what the file is, with exit status 2;
# - json_backslash: a plug-in path holding a backslash gives a JSON report
#   that parses, naming the path;
# - junit_errors: a crash counts as an <error> in errors=;
# - unwritable_report: a report that cannot be written fails the run and
#   leaves no .partial file beside it;
# - upper_case_dll: a DLL named in capitals is checked as a DLL;
# - nothing_left: a run whose plug-in crashes, and one whose copy fails to
#   reload, leave nothing in the temporary folder.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/ValidatorRun.cmake)
set(folder validate-refusals-${CASE})
file(REMOVE_RECURSE ${folder})
file(MAKE_DIRECTORY ${folder})

function(expect_refused file what)
  run_validator(${file})
  if(NOT status EQUAL 2)
    message(FATAL_ERROR "${file}: exit status ${status}, not 2")
  endif()
  if(NOT output STREQUAL "" OR NOT errors MATCHES "^torvasin-validate: plug-in '[^']*' is ${what}\n$")
    message(FATAL_ERROR "${file}: not one line naming it as ${what}")
  endif()
endfunction()

if(CASE STREQUAL "not_a_plugin")
  file(WRITE ${folder}/notes.txt "A text file, not an organism.\n")
  expect_refused(${folder}/notes.txt "not a library \\(a text file\\)")
  find_program(PYTHON python3 REQUIRED)
  if(EMULATOR)
    # An ELF shared object's header, as a Linux library begins.
    execute_process(COMMAND ${PYTHON} -c "import sys; sys.stdout.buffer.write(b'\\x7fELF\\x02\\x01\\x01' + bytes(9) + b'\\x03\\x00\\x3e\\x00' + bytes(44))"
                    OUTPUT_FILE ${folder}/linux.so)
    expect_refused(${folder}/linux.so "an ELF shared object \\(a library for Linux\\), not a Windows DLL")
  else()
    # A PE image's headers, marked as a DLL.
    execute_process(COMMAND ${PYTHON} -c "import sys, struct; sys.stdout.buffer.write(b'MZ' + bytes(58) + struct.pack('<I', 64) + b'PE\\0\\0' + struct.pack('<HHIIIHH', 0x14C, 0, 0, 0, 0, 224, 0x2102) + bytes(256))"
                    OUTPUT_FILE ${folder}/windows.dll)
    expect_refused(${folder}/windows.dll "a Windows DLL, not a library for this system [^\n]*")
  endif()
elseif(CASE STREQUAL "json_backslash")
  if(EMULATOR)
    set(plugin ".\\${PLUGIN}")  # a Windows path, separated by a backslash
  else()
    set(plugin "${folder}/back\\slash.so")  # a file name with a backslash in it
    file(COPY_FILE ${PLUGIN} ${plugin})
  endif()
  run_validator(--include library --json ${folder}/report.json ${plugin})
  file(READ ${folder}/report.json json)
  string(JSON named ERROR_VARIABLE problem GET "${json}" plugin)
  if(problem OR NOT named STREQUAL plugin)
    message(FATAL_ERROR "the report does not parse or names '${named}': ${problem}")
  endif()
elseif(CASE STREQUAL "junit_errors")
  run_validator(--include iface --junit ${folder}/report.xml ${PLUGIN})
  string(REGEX MATCHALL "(^|\n)CRASH " crashes "${output}")
  list(LENGTH crashes count)
  file(READ ${folder}/report.xml xml)
  if(count EQUAL 0 OR NOT xml MATCHES "errors=\"${count}\"")
    message(FATAL_ERROR "${count} CRASH lines, and the JUnit report does not count them as errors")
  endif()
elseif(CASE STREQUAL "unwritable_report")
  file(MAKE_DIRECTORY ${folder}/report.json)  # a folder where the file should go
  run_validator(--include library.loads --json ${folder}/report.json ${PLUGIN})
  if(NOT status EQUAL 1 OR NOT errors MATCHES "^torvasin-validate: '[^']*report.json' cannot be written: ")
    message(FATAL_ERROR "exit status ${status}; the run does not fail naming the report")
  endif()
  if(EXISTS ${folder}/report.json.partial)
    message(FATAL_ERROR "report.json.partial was left behind")
  endif()
elseif(CASE STREQUAL "nothing_left")
  file(MAKE_DIRECTORY ${folder}/tmp)
  get_filename_component(tmp ${folder}/tmp ABSOLUTE)
  set(ENV{TMPDIR} ${tmp})
  foreach(plugin ${PLUGIN})
    run_validator(--level 10 ${plugin})
    if(NOT output MATCHES "torvasin-validate: [0-9]+ checks of ")
      message(FATAL_ERROR "no summary for ${plugin}")
    endif()
  endforeach()
  file(GLOB left ${folder}/tmp/*)
  if(left)
    message(FATAL_ERROR "left in the temporary folder: ${left}")
  endif()
elseif(CASE STREQUAL "upper_case_dll")
  file(COPY_FILE ${PLUGIN} ${folder}/TORVASIN.DLL)
  run_validator(--include library.imports ${folder}/TORVASIN.DLL)
  if(NOT status EQUAL 0 OR NOT output MATCHES "^PASS  library.imports\n")
    message(FATAL_ERROR "TORVASIN.DLL was not checked as a DLL")
  endif()
endif()
file(REMOVE_RECURSE ${folder})
