/*
 * Runs the TestMonitor test class under a Qt core application with no GUI.
 */
#include <QtTest>

#include "TestMonitor.h"

QTEST_GUILESS_MAIN(TestMonitor)
