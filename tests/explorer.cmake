# The explorer plays seeded sequences against the daemon for minutes on
# half the processors: it runs in a stage of its own (scripts/test), not
# beside the other test programs.
set_tests_properties(tst_explorer PROPERTIES LABELS explorer PROCESSORS 2)
