/*
 * Entry point running every TestNotify test without a GUI application.
 */
#include <QtTest>

#include "TestNotify.h"

QTEST_GUILESS_MAIN(TestNotify)
