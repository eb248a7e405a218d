# The Common tests read the registered owner and the user's shell folders and set them (or, through
# the shell, have them rewritten): they hold the lock of the shared registry values.
foreach(test Common_test Common_registry_test)
    set_property(TEST ${test} APPEND PROPERTY RESOURCE_LOCK shared_registry)
endforeach()
