// TarvikSet: the frame's start-up, the main window, the frame's end.
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <exception>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/terr.h"
#include "card/card_session.h"
#include "gui/eet_test_wiring.h"
#include "gui/tarvik_set.h"
#include "gui/update_wiring.h"
#include "platform/program_path.h"
#include "update/service_mode.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);  // takes away the toolkit's own switches
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/cz.tarvik.TarvikSet.png")));
    tarvik::TAppFrame frame;
    tarvik::TStartupOptions options;
    options.Args.assign(argv, argv + argc);
    options.ServiceMode = tarvik::ServiceMode;
    options.OnFatalExit = [](const std::string& message) {
        QMessageBox::critical(nullptr, QStringLiteral("TarvikSet"),
                              QString::fromStdString(message));
    };
    int result = 1;
    try {
        if (!frame.Startup(options)) return 1;
        {
            tarvik::CardSession session(tarvik::GlobalErr());
            tarvik::TUpdateWiring update(session, tarvik::GlobalErr(), tarvik::ServiceMode(),
                                         tarvik::ExecutablePath());
            tarvik::TTarvikSetOptions windowOptions;
            update.FillHooks(windowOptions.hooks);
            tarvik::FillTaxpayerTestHook(windowOptions.hooks, session, tarvik::GlobalErr());
            tarvik::TTarvikSet window(session, windowOptions);
            window.show();
            result = QApplication::exec();
        }
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("TarvikSet"), QString::fromUtf8(e.what()));
    }
    frame.Shutdown();
    return result;
}
