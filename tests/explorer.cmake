# The explorer plays seeded sequences against the daemon for minutes on
# half the processors: it runs in a stage of its own (scripts/test), not
# beside the other test programs. Its regression table and its fixed seeds
# together outlast the other programs' give-up times, so it has its own:
# for the whole program and for one function (Qt Test's watchdog, which
# here counts from the program's start).
math(EXPR QUENVAR_EXPLORER_TIMEOUT "2700 * ${QUENVAR_TEST_TIME_SCALE}")
math(EXPR QUENVAR_EXPLORER_FUNCTION_TIMEOUT_MS "2400000 * ${QUENVAR_TEST_TIME_SCALE}")
set_tests_properties(tst_explorer PROPERTIES
  LABELS explorer
  PROCESSORS 2
  TIMEOUT ${QUENVAR_EXPLORER_TIMEOUT}
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUENVAR_SOURCE_DIR=${PROJECT_SOURCE_DIR};QTEST_FUNCTION_TIMEOUT=${QUENVAR_EXPLORER_FUNCTION_TIMEOUT_MS}")
