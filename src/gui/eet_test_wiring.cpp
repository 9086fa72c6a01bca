#include "gui/eet_test_wiring.h"

#include <atomic>
#include <memory>

#include "app/dialogs.h"
#include "app/error_texts.h"
#include "app/terr.h"
#include "card/taxpayer_cert.h"
#include "eetclient/taxpayer_test.h"
#include "gui/busy_wait.h"
#include "platform/clock.h"
#include "platform/czech_format.h"

namespace tarvik {

void FillTaxpayerTestHook(TTarvikSetHooks& hooks, CardSession& session, TErr& err,
                          TTaxpayerTests* tests) {
    hooks.TaxpayerTest = [&session, &err, tests](int taxpayer) {
        TTaxpayerTestInput input =
            TaxpayerTestInput<TTaxpayerTestInput>(session, taxpayer == 0 ? 0 : 1);
        if (input.CertFile.empty()) {
            MsgError(kErrInfo, "Není nastaven certifikát");
            return;
        }
        input.Cancel = std::make_shared<std::atomic<bool>>(false);
        TBusyProgress progress;
        progress.text = QStringLiteral("Probíhá test spojení s EET serverem …");
        progress.elapsedText = QStringLiteral("Uplynulo %1 s (mezní doba odezvy ") +
                               QString::number(input.MDOTimeoutSec) + QStringLiteral(" s)");
        progress.onCancel = [cancel = input.Cancel] { cancel->store(true); };
        std::string report;
        // The test shows nothing itself; its errors land in err and its report here.
        RunWhileBusy([&] { RunTaxpayerTest(err, "TTarvikSet", input, report); }, progress);
        if (tests) {
            auto& last = (*tests)[taxpayer == 0 ? 0 : 1];
            last.reset();
            if (const auto code = EetCodeFromReport(report))
                last = TJournalTest{*code, FormatIso8601Local(Now())};
        }
        MsgInfo(report);
    };
}

}  // namespace tarvik
