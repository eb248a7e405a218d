# Fixture programs of the process tests (window lists, piped runner, process finder), built into
# build/fixtures: a window program, a console program and a stand-in for "tasklist.exe".
set(_proc_fixtures ${CMAKE_CURRENT_LIST_DIR}/fixtures)
add_executable(WindowProgram WIN32 ${_proc_fixtures}/WindowProgram.cpp)
target_link_libraries(WindowProgram PRIVATE project_options imm32)
add_executable(ConsoleProgram ${_proc_fixtures}/ConsoleProgram.cpp)
target_link_libraries(ConsoleProgram PRIVATE project_options)
add_executable(FakeTasklist ${_proc_fixtures}/FakeTasklist.cpp)
target_link_libraries(FakeTasklist PRIVATE project_options)
set_target_properties(WindowProgram ConsoleProgram FakeTasklist PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fixtures)

foreach(_test ExecPipe_test Process_test ProcessViewer_test ProcessViewer_versions_test)
    add_dependencies(${_test} WindowProgram ConsoleProgram FakeTasklist)
    target_include_directories(${_test} PRIVATE ${_proc_fixtures})
endforeach()

# The finder's scenarios run once directly (the prefix's default, Windows 7: PsAPI) and once in a copy
# of the test program for each other way of listing processes, under Wine's per-program version:
# win98 (Toolhelp), winxp (PsAPI with the XP process list) and win10 without manifest (6.2: tasklist).
set_tests_properties(ProcessViewer_versions_test PROPERTIES ENVIRONMENT "GTEST_FILTER=-Versions/*")
foreach(_version win98 winxp win10)
    add_test(NAME ProcessViewer_versions_${_version} COMMAND ProcessViewer_versions_test)
    set_tests_properties(ProcessViewer_versions_${_version} PROPERTIES
        ENVIRONMENT "GTEST_FILTER=Versions/*${_version}" TIMEOUT 600)
endforeach()
