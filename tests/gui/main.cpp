// Test main for the desktop program's tests: one QApplication for the whole run. Widget tests
// use the offscreen platform unless a platform is chosen already (the end-to-end test runs on
// a real X server under xvfb-run).
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    const bool listing = argc > 1 && std::string(argv[1]).starts_with("--gtest_list");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        (listing || qEnvironmentVariableIsEmpty("DISPLAY")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
