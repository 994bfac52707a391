#include "iq_test_paths.h"
#include "logging.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

// Qt's and Mesa's libraries have no frame pointers, so the fast unwinder stops inside them and a
// suppression that names a frame further up (the GL driver's leaks under QOpenGLFunctions) cannot
// match: full stacks unless the environment says otherwise. The tests ctest runs from
// iq_add_test ask for the fast unwinder; the leaks they meet show their module in the first frame.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" const char *__lsan_default_options()
{
    return iqtest_paths::lsan_options;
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
