# The Windows side of the sandbox under Wine: plug-ins that each try one
# hostile act (HostileWindows.cpp), at load time and in a turn, played by
# the validator, a match and a batch; and what the system enforces of a
# child's job and token (JobProbe.cpp). hostile_windows_test.py holds both
# against the table in docs/sandbox.md.
set(acts socket write process memory threads spin parent)
set(hostile "")
foreach(act ${acts})
  foreach(when load turn)
    set(name hostile_${act}_${when})
    add_library(${name} SHARED HostileWindows.cpp HostileWindows.def)
    set_target_properties(${name} PROPERTIES PREFIX "")
    target_compile_definitions(${name} PRIVATE HOSTILE_ACT="${act}")
    if(when STREQUAL "load")
      target_compile_definitions(${name} PRIVATE HOSTILE_AT_LOAD)
    endif()
    target_link_libraries(${name} PRIVATE torvasin_interface torvasin_warnings ws2_32)
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++ -s)
    list(APPEND hostile ${name})
  endforeach()
endforeach()
add_executable(torvasin_job_probe JobProbe.cpp)
target_link_libraries(torvasin_job_probe PRIVATE torvasin_sandbox torvasin_warnings)
target_link_options(torvasin_job_probe PRIVATE -static)
add_custom_target(torvasin_hostile_plugins ALL DEPENDS ${hostile} torvasin_job_probe)

hostile_tools(batch match)
foreach(tool ${tools})
  hostile_program(${tool} program)
  set(name sandbox_windows_hostile_plugins_${tool})
  add_test(NAME ${name}
           COMMAND ${TORVASIN_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/hostile_windows_test.py ${tool}
                   "${CMAKE_CROSSCOMPILING_EMULATOR}" $<TARGET_FILE:${program}>
                   $<TARGET_FILE_DIR:hostile_socket_load> $<TARGET_FILE:torvasin_job_probe>
                   ${PROJECT_SOURCE_DIR}/docs/sandbox.md)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endforeach()
