#include "gui/eet_test_wiring.h"

#include <atomic>
#include <memory>

#include "app/dialogs.h"
#include "app/error_texts.h"
#include "app/terr.h"
#include "eetclient/taxpayer_test.h"
#include "gui/busy_wait.h"

namespace tarvik {

void FillTaxpayerTestHook(TTarvikSetHooks& hooks, CardSession& session, TErr& err) {
    hooks.TaxpayerTest = [&session, &err](int taxpayer) {
        const CardConfig& c = session.Config();
        const TaxpayerSettings& t = c.Taxpayers[taxpayer == 0 ? 0 : 1];
        TTaxpayerTestInput input;
        input.CertFile = TaxpayerCertFile(session.CardDir(), t.CertName, t.CertPath);
        if (input.CertFile.empty()) {
            MsgError(kErrInfo, "Není nastaven certifikát");
            return;
        }
        input.ServerAddress = c.ServerAddress;
        input.MDOTimeoutSec = c.MDOTimeoutSec;
        input.Password = t.CertPassword;
        input.DicPopl = t.DicPopl;
        input.DicPover = t.DicPover;
        input.PlaceID = t.PlaceID;
        input.Cancel = std::make_shared<std::atomic<bool>>(false);
        TBusyProgress progress;
        progress.text = QStringLiteral("Probíhá test spojení s EET serverem …");
        progress.elapsedText = QStringLiteral("Uplynulo %1 s (mezní doba odezvy ") +
                               QString::number(c.MDOTimeoutSec) + QStringLiteral(" s)");
        progress.onCancel = [cancel = input.Cancel] { cancel->store(true); };
        std::string report;
        // The test shows nothing itself; its errors land in err and its report here.
        RunWhileBusy([&] { RunTaxpayerTest(err, "TTarvikSet", input, report); }, progress);
        MsgInfo(report);
    };
}

}  // namespace tarvik
