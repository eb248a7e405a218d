# ShellDir_test sets the registered owner, which other test programs read: it holds the lock of the
# shared registry values.
set_property(TEST ShellDir_test APPEND PROPERTY RESOURCE_LOCK shared_registry)
