# Makes the package with each generator, unpacks it, checks its files
# against SHA256SUMS and the build, checks that its programs are stripped
# and their debug info is in the debug archive, that each archive is at most
# MAX_SIZE, runs the C host on the unpacked library, as a host loads it from the
# package, and runs the archive's arena from the unpacked folder when it is
# this build's (the tarball's natively, the ZIP's under Wine); natively, the
# package README's checked commands run in the unpacked folder.
#   -DBUILD= the build tree   -DWORK= a scratch folder   -DGENERATORS= ZIP;TGZ
#   -DVERSION=  -DLIBRARY= this build's library, as packaged
#   -DOTHER= the other platform's
#   -DARENA= this build's arena, as packaged (empty when it builds none)
#   -DMAN= its man page (may be empty)   -DSOURCE= the source tree
#   -DDEBUG_FILES= the debug info of this build's stripped programs
#   -DDEBUG_GENERATOR= the generator after which the debug archive is made
#   -DOBJDUMP= the objdump of the build's toolchain
#   -DOTHER_ARENA= the Windows arena of a native build (may be empty)
#   -DHOST= the C host        -DEMULATOR= what runs it (may be empty)
#   -DPYTHON= and -DCHECK_DOCS= the docs' checker (may be empty)
#   -DMAX_SIZE= the most bytes an archive may take (empty: no limit)
cmake_minimum_required(VERSION 3.25)

get_filename_component(name "${LIBRARY}" NAME)
get_filename_component(otherName "${OTHER}" NAME)
set(arenaName "")
if(ARENA)
  get_filename_component(arenaName "${ARENA}" NAME)
endif()
set(common LICENSE OrgInterface.h README.md SHA256SUMS examples/OrgTurnGuard.h
           examples/climber.cpp examples/organism.def examples/walker.c ${name})
if(EXISTS "${OTHER}")
  list(APPEND common ${otherName})
endif()
# Under Wine the programs share the build tree's prefix.
if(EMULATOR AND NOT DEFINED ENV{TORVASIN_WINEPREFIX})
  set(ENV{TORVASIN_WINEPREFIX} "${BUILD}/wineprefix")
endif()

# Runs the arena at PROGRAM from the folder FROM; sets status, out and err.
macro(run_arena program from)
  execute_process(COMMAND ${EMULATOR} "${program}" --no-svg --quiet --ticks 30 --kinds 3
                  WORKING_DIRECTORY "${from}" RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
endmacro()

file(REMOVE_RECURSE "${WORK}")
foreach(generator IN LISTS GENERATORS)
  # The tarball holds the Linux arena, the ZIP the Windows one.
  set(expected ${common})
  set(arenaHere "")
  if(generator STREQUAL "TGZ")
    if(ARENA)
      set(arenaHere torvasin-arena)
      list(APPEND expected torvasin-arena)
    endif()
    if(MAN)
      list(APPEND expected torvasin-arena.1)
    endif()
  elseif(arenaName STREQUAL "torvasin-arena.exe")
    set(arenaHere torvasin-arena.exe)
    list(APPEND expected torvasin-arena.exe)
  elseif(EXISTS "${OTHER_ARENA}")
    list(APPEND expected torvasin-arena.exe)
  endif()
  list(SORT expected)
  set(out "${WORK}/${generator}")
  execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G ${generator} -B "${out}"
                          --config "${BUILD}/CPackConfig.cmake"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  file(GLOB archive "${out}/Torvasin-${VERSION}.*")
  if(NOT status EQUAL 0 OR NOT archive)
    message(FATAL_ERROR "cpack -G ${generator} failed:\n${output}")
  endif()
  file(SIZE "${archive}" size)
  if(MAX_SIZE AND size GREATER MAX_SIZE)
    message(FATAL_ERROR "${archive} is ${size} bytes, more than ${MAX_SIZE}")
  endif()
  message(STATUS "${archive}: ${size} bytes")
  file(MAKE_DIRECTORY "${out}/unpacked")
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${archive}"
                  WORKING_DIRECTORY "${out}/unpacked" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${archive}: cannot unpack")
  endif()

  file(GLOB top RELATIVE "${out}/unpacked" "${out}/unpacked/*")
  if(NOT top STREQUAL "Torvasin-${VERSION}")
    message(FATAL_ERROR "${archive}: top level is '${top}', not Torvasin-${VERSION}")
  endif()
  set(folder "${out}/unpacked/Torvasin-${VERSION}")
  file(GLOB_RECURSE files RELATIVE "${folder}" "${folder}/*")
  list(SORT files)
  if(NOT files STREQUAL expected)
    message(FATAL_ERROR "${archive} holds '${files}', expected '${expected}'")
  endif()

  # Every file but SHA256SUMS is listed there with its sum.
  file(STRINGS "${folder}/SHA256SUMS" lines)
  set(listed "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([0-9a-f]+)  (.+)$")
      message(FATAL_ERROR "${archive}: SHA256SUMS line '${line}'")
    endif()
    file(SHA256 "${folder}/${CMAKE_MATCH_2}" sum)
    if(NOT sum STREQUAL CMAKE_MATCH_1)
      message(FATAL_ERROR "${archive}: ${CMAKE_MATCH_2} does not match its sum")
    endif()
    list(APPEND listed ${CMAKE_MATCH_2})
  endforeach()
  list(REMOVE_ITEM expected SHA256SUMS)
  if(NOT listed STREQUAL expected)
    message(FATAL_ERROR "${archive}: SHA256SUMS lists '${listed}', expected '${expected}'")
  endif()
  list(APPEND expected SHA256SUMS)
  list(SORT expected)
  foreach(pair "${name}|${LIBRARY}" "${otherName}|${OTHER}" "${arenaName}|${ARENA}"
               "torvasin-arena.exe|${OTHER_ARENA}" "torvasin-arena.1|${MAN}"
               "README.md|${SOURCE}/docs/package/README.md" "LICENSE|${SOURCE}/LICENSE"
               "examples/walker.c|${SOURCE}/examples/organism/walker.c")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 file)
    list(GET pair 1 source)
    if(EXISTS "${source}" AND EXISTS "${folder}/${file}")
      execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${folder}/${file}" "${source}"
                      RESULT_VARIABLE differs)
      if(differs)
        message(FATAL_ERROR "${archive}: ${file} is not ${source}")
      endif()
    endif()
  endforeach()

  # This build's programs are stripped, each naming its debug info, which
  # the debug archive holds as the build made it.
  foreach(debug IN LISTS DEBUG_FILES)
    get_filename_component(debugName "${debug}" NAME)
    string(REGEX REPLACE "[.]debug$" "" program "${debugName}")
    if(NOT EXISTS "${folder}/${program}")
      continue()
    endif()
    execute_process(COMMAND ${OBJDUMP} -h "${folder}/${program}" OUTPUT_VARIABLE sections
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR sections MATCHES "[.]debug_" OR NOT sections MATCHES "gnu_debuglink")
      message(FATAL_ERROR "${archive}: ${program} is not stripped with a debug link:\n${sections}")
    endif()
  endforeach()
  if(generator STREQUAL DEBUG_GENERATOR AND DEBUG_FILES)
    file(GLOB debugArchive "${out}/Torvasin-${VERSION}-debug.*")
    if(NOT debugArchive)
      message(FATAL_ERROR "cpack -G ${generator} wrote no debug archive:\n${output}")
    endif()
    file(MAKE_DIRECTORY "${out}/debug")
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${debugArchive}"
                    WORKING_DIRECTORY "${out}/debug" RESULT_VARIABLE status)
    foreach(debug IN LISTS DEBUG_FILES)
      get_filename_component(debugName "${debug}" NAME)
      set(unpacked "${out}/debug/Torvasin-${VERSION}-debug/${debugName}")
      execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${unpacked}" "${debug}"
                      RESULT_VARIABLE differs)
      if(NOT status EQUAL 0 OR differs)
        message(FATAL_ERROR "${debugArchive} does not hold ${debug} as the build made it")
      endif()
    endforeach()
  endif()

  # A host loads the library from the unpacked package.
  set(library "${folder}/${name}")
  if(EMULATOR)
    string(REPLACE "/" "\\" library "Z:${library}")
  endif()
  execute_process(COMMAND ${EMULATOR} "${HOST}" "${library}" RESULT_VARIABLE status
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the C host on ${library} failed (${status}):\n${output}")
  endif()
  message(STATUS "${archive}: ${output}")

  # The arena from the unpacked folder, started from another folder: it
  # finds the plug-in beside itself and runs as the build's arena does. Alone
  # in a folder it has no plug-in and says so.
  if(arenaHere)
    set(elsewhere "${out}/elsewhere")
    file(MAKE_DIRECTORY "${elsewhere}")
    run_arena("${ARENA}" "${elsewhere}")
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "the build's arena failed (${status}):\n${err}")
    endif()
    set(expectedSummary "${out}")
    run_arena("${folder}/${arenaHere}" "${elsewhere}")
    if(NOT status EQUAL 0 OR NOT out STREQUAL expectedSummary OR err)
      message(FATAL_ERROR "${archive}: ${arenaHere} run from ${elsewhere} exited with ${status} "
                          "and printed\n${out}${err}\nnot\n${expectedSummary}")
    endif()
    file(COPY "${folder}/${arenaHere}" DESTINATION "${elsewhere}")
    run_arena("${elsewhere}/${arenaHere}" "${folder}")
    if(NOT status EQUAL 2 OR NOT err MATCHES "${name}")
      message(FATAL_ERROR "${archive}: ${arenaHere} alone in a folder exited with ${status} and "
                          "printed '${out}${err}'; expected status 2 and a message on ${name}")
    endif()
    message(STATUS "${archive}: ${arenaHere} runs from the unpacked folder:\n${expectedSummary}")
    # What the package's README shows a downloader, run where they would.
    if(PYTHON AND NOT EMULATOR)
      execute_process(COMMAND ${PYTHON} ${CHECK_DOCS} --in "${folder}" "${folder}/README.md"
                      RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "${archive}: the README's commands:\n${output}")
      endif()
      message(STATUS "${archive}: README.md: ${output}")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
