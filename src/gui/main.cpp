// TarvikSet: the card it works on, the frame's start-up, the main window, the frame's end.
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/card_root.h"
#include "app/folders.h"
#include "app/startup.h"
#include "app/terr.h"
#include "card/card_session.h"
#include "gui/card_check_dialog.h"
#include "gui/czech_qt.h"
#include "gui/eet_test_wiring.h"
#include "gui/first_paint.h"
#include "gui/tarvik_set.h"
#include "gui/update_wiring.h"
#include "gui/window_dialogs.h"
#include "platform/core_dumps.h"
#include "platform/files.h"
#include "platform/frame_params.h"
#include "platform/message_language.h"
#include "platform/program_path.h"
#include "update/service_mode.h"

namespace {

// The icon of every window, in the sizes drawn for it. The window system takes up to 128
// pixels: one 256-pixel icon is more than one request may carry, and was dropped whole.
QIcon ProgramIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/icons/%1x%1/cz.tarvik.TarvikSet.png").arg(size),
                     QSize(size, size));
    return icon;
}

}  // namespace

int main(int argc, char** argv) {
    // Passwords pass through this process; a failure leaves dumps as the system has them.
    (void)tarvik::DisableCoreDumps();
    // Answered before the toolkit starts, so they need no display.
    if (const auto answer = tarvik::InfoSwitchAnswer(std::vector<std::string>(argv, argv + argc))) {
        std::cout << *answer;
        return 0;
    }
    QApplication app(argc, argv);  // takes away the toolkit's own switches
    // The toolkit takes every locale category from the desktop; only the messages stay so.
    tarvik::UseDesktopMessageLanguage();
    QApplication::setWindowIcon(ProgramIcon());
    tarvik::InstallQtCzechTranslation(app);
    const std::vector<std::string> args(argv, argv + argc);

    const tarvik::TCardRoot found = tarvik::FindCardRoot(
        tarvik::FrameParams(args), tarvik::ExecutableDir(), tarvik::CurrentDir());
    std::optional<tarvik::TCardRoot> root;
    {
        const tarvik::TZqWinMessagesRegistration dialogs;
        root = tarvik::ChooseCardRoot(found);
    }
    // A cancelled choice ends quietly; a given folder that does not exist has been reported.
    if (!root) return found.from == tarvik::TCardRootFrom::Parameter ? 2 : 0;

    tarvik::TAppFrame frame;
    tarvik::TStartupOptions options;
    options.Args = args;
    options.CardRoot = *root;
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
            tarvik::TTaxpayerTests tests;
            tarvik::FillTaxpayerTestHook(windowOptions.hooks, session, tarvik::GlobalErr(), &tests);
            windowOptions.taxpayerTests = &tests;
            windowOptions.hooks.AfterSave = [](tarvik::TTarvikSet& saved) {
                tarvik::OfferCardCheckAfterSave(&saved, saved.Session());
            };
            tarvik::TTarvikSet window(session, windowOptions);
            // Start-up measurements (bench/compare.sh) end the program once the window is on
            // the screen; its tear-down is no part of the start-up.
            if (qEnvironmentVariableIsSet("TARVIK_QUIT_AFTER_FIRST_PAINT"))
                tarvik::AfterFirstPaint(window, [] { std::_Exit(0); });
            window.show();
            QTimer::singleShot(0, &window, [] { tarvik::NoteEmptyCard(tarvik::APPDIR()); });
            result = QApplication::exec();
        }
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("TarvikSet"), QString::fromUtf8(e.what()));
    }
    frame.Shutdown();
    return result;
}
