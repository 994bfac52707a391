#include "iq_test_paths.h"
#include "logging.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

// The suppression file, named here as well as by the test environment, so that a test run by
// hand knows the offscreen plugin's screen too.
extern "C" const char *__lsan_default_options()
{
    return "suppressions=" IQ_LSAN_SUPPRESSIONS_FILE;
}

int main(int argc, char **argv)
{
    // Widget tests run headless unless the caller chose a platform.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery only lists names: no application object, so nothing of Qt's is left over.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    // As in the program: every Qt message goes to the logger "File" (stderr until a test
    // configures it), where LogCapture can see it.
    qInstallMessageHandler(routeQtMessage);
    return RUN_ALL_TESTS();
}
