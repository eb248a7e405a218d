# The program's own throw helpers and terminate handler are linked into the product only; their test
# links them too.
target_sources(StubRuntime_test PRIVATE ${CMAKE_SOURCE_DIR}/src/stub/StubRuntime.cpp)
target_link_libraries(StubRuntime_test PRIVATE gmock)
