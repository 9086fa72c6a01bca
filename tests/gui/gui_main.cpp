// The widgets need one application object for the whole test program.
#include <gtest/gtest.h>

#include <QApplication>

#include "support/private_user_data.h"
#include "support/test_time_zone.h"

int main(int argc, char** argv) {
    tarvik::test::UsePragueTimeZone();
    const tarvik::test::TPrivateUserData userData;
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
