# The download tests run against a local HTTP server (tests/tools/http_test_server.py) that a ctest
# fixture starts before InetHTTP_test and stops after it. The test program reads the server's port and
# request log from the folder below.
set(HTTP_SERVER_DIR ${CMAKE_BINARY_DIR}/http_test_server)
to_wine_path(WINE_HTTP_SERVER_DIR "${HTTP_SERVER_DIR}")

add_test(NAME InetHTTP_server_start
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/http_test_server.py start ${HTTP_SERVER_DIR})
set_tests_properties(InetHTTP_server_start PROPERTIES FIXTURES_SETUP http_server)
add_test(NAME InetHTTP_server_stop
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/http_test_server.py stop ${HTTP_SERVER_DIR})
set_tests_properties(InetHTTP_server_stop PROPERTIES FIXTURES_CLEANUP http_server)

set_tests_properties(InetHTTP_test PROPERTIES FIXTURES_REQUIRED http_server)
target_compile_definitions(InetHTTP_test PRIVATE HTTP_SERVER_DIR="${WINE_HTTP_SERVER_DIR}")

# The download benchmark's program (scripts/bench-http.sh builds and runs it; it is no test).
# It shows the stub's bars on a stand-in of the main window, with the stub's manifest.
add_executable(InetHTTP_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/bench/InetHTTP_bench.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/StubWindowStandIn.cpp ${CMAKE_CURRENT_SOURCE_DIR}/stub/StubManifest.rc)
target_include_directories(InetHTTP_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(InetHTTP_bench PRIVATE stubcore)
