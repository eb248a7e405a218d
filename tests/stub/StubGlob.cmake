# The bar tests show windows: they run on a Wine desktop of their own (StubGlob_desktop.reg, imported
# before the program starts), where a shown window closes at once and no other test covers it. The
# program carries the stub's manifest, so its bars are the common controls the stub gets.
add_test(NAME StubGlob_desktop
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/winerun reg import "Z:${CMAKE_CURRENT_LIST_DIR}/StubGlob_desktop.reg")
set_tests_properties(StubGlob_desktop PROPERTIES FIXTURES_SETUP stubglob_desktop)
set_tests_properties(StubGlob_bars_test PROPERTIES FIXTURES_REQUIRED stubglob_desktop)
target_sources(StubGlob_bars_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/StubManifest.rc)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/StubManifest.rc PROPERTIES
    OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/src/stub/Stub.manifest")
target_include_directories(StubGlob_bars_test PRIVATE ${CMAKE_SOURCE_DIR}/src/stub)
