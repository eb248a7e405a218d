# Boxes under Xvfb: without a window manager, Wine waits two seconds for the X server to confirm that
# a managed window was withdrawn each time one closes. The box tests run with unmanaged windows (Wine
# then draws the caption itself), set for their program before it starts.
add_test(NAME KMsgBox_unmanaged
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/winerun reg add
            "HKCU\\Software\\Wine\\AppDefaults\\KMsgBox_test.exe\\X11 Driver" /v Managed /d N /f)
set_tests_properties(KMsgBox_unmanaged PROPERTIES FIXTURES_SETUP kmsgbox_unmanaged)
set_tests_properties(KMsgBox_test PROPERTIES FIXTURES_REQUIRED kmsgbox_unmanaged TIMEOUT 180)
