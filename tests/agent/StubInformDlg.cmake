# The announcement window's tests open links through the shell. A setup step points the prefix's http
# and https handlers at a stand-in browser (tests/tools/UrlRecorder.cpp), which records the address
# and starts nothing, and gives the window test a Wine desktop of its own (see tests/base/KMsgBox.cmake):
# other test programs then cannot take its focus, and its windows close at once. The step runs on
# every test run, so an existing prefix is pointed at the stand-in too.
set(URL_RECORDER_DIR ${CMAKE_BINARY_DIR}/tests/helpers)
add_executable(UrlRecorder WIN32 ${CMAKE_CURRENT_LIST_DIR}/../tools/UrlRecorder.cpp)
target_link_libraries(UrlRecorder PRIVATE project_options)
set_target_properties(UrlRecorder PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${URL_RECORDER_DIR})
to_wine_path(WINE_URL_RECORDER "${URL_RECORDER_DIR}/UrlRecorder.exe")

set(INFORM_PREFIX_REG ${CMAKE_BINARY_DIR}/tests/StubInformDlg_prefix.reg)
configure_file(${CMAKE_CURRENT_LIST_DIR}/StubInformDlg_prefix.reg.in ${INFORM_PREFIX_REG} @ONLY)
add_test(NAME StubInformDlg_prefix
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/winerun reg import "Z:${INFORM_PREFIX_REG}")
set_tests_properties(StubInformDlg_prefix PROPERTIES FIXTURES_SETUP inform_prefix)

add_dependencies(StubInformDlg_test UrlRecorder)
target_compile_definitions(StubInformDlg_test PRIVATE URL_RECORDER="${WINE_URL_RECORDER}")
set_tests_properties(StubInformDlg_test PROPERTIES FIXTURES_REQUIRED inform_prefix TIMEOUT 180)
