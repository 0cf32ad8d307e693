#include <QCoreApplication>
#include <gtest/gtest.h>

// Suites below the window: a core application at most, never a display.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
