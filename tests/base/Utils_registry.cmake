# Utils_registry_test reads the registered owner and organisation, which other test programs set for
# their length: it holds the lock that every program setting those shared values takes.
set_property(TEST Utils_registry_test APPEND PROPERTY RESOURCE_LOCK shared_registry)
