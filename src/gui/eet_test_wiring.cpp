#include "gui/eet_test_wiring.h"

#include <QApplication>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "app/dialogs.h"
#include "app/error_texts.h"
#include "app/terr.h"
#include "card/taxpayer_cert.h"
#include "eetclient/taxpayer_test.h"
#include "gui/busy_wait.h"
#include "gui/test_report_dialog.h"
#include "platform/clock.h"
#include "platform/czech_format.h"

namespace tarvik {
namespace {

// How one taxpayer's test ended.
enum class TTestEnd { teOk, teFailed, teNoCert, teCancelled, teNotRun };

// The single test's run: the values as they stand, behind the progress with "Přerušit".
// cancelled tells whether the user stopped it.
TTaxpayerTestResult RunOneTest(TErr& err, TTaxpayerTestInput input, const QString& whose,
                               bool& cancelled) {
    input.Cancel = std::make_shared<std::atomic<bool>>(false);
    TBusyProgress progress;
    progress.text = QStringLiteral("Probíhá test spojení s EET serverem …") + whose;
    progress.elapsedText = QStringLiteral("Uplynulo %1 s (mezní doba odezvy ") +
                           QString::number(input.MDOTimeoutSec) + QStringLiteral(" s)");
    progress.onCancel = [cancel = input.Cancel] { cancel->store(true); };
    TTaxpayerTestResult result;
    // The test shows nothing itself; its errors land in err and its result here.
    RunWhileBusy([&] { result = RunTaxpayerTest(err, "TTarvikSet", input); }, progress);
    cancelled = input.Cancel->load();
    return result;
}

// The journal's note of taxpayer n's last test: its EET code and time, or none when the service
// gave no code.
void NoteTest(TTaxpayerTests* tests, std::size_t n, const TTaxpayerTestResult& result) {
    if (!tests) return;
    auto& last = tests->at(n);
    last.reset();
    if (result.EetCode) last = TJournalTest{*result.EetCode, FormatIso8601Local(Now())};
}

std::string_view EndText(TTestEnd end) {
    switch (end) {
        case TTestEnd::teOk:
            return "prošel";
        case TTestEnd::teFailed:
            return "selhal";
        case TTestEnd::teNoCert:
            return "není nastaven certifikát";
        case TTestEnd::teCancelled:
            return "přerušen";
        case TTestEnd::teNotRun:
            return "nespuštěn (test byl přerušen)";
    }
    return {};
}

// Every taxpayer with a DIČ in turn; one report, a line on all of them first, then each
// taxpayer's report under its name. Stopping one test stops the rest. Nullopt when no
// taxpayer has a DIČ (shown as an error).
std::optional<TTestAllReport> TestAllTaxpayers(CardSession& session, TErr& err,
                                               TTaxpayerTests* tests) {
    TTestAllReport out{{}, {}, true};
    std::string& summary = out.summary;
    std::string& body = out.body;
    bool stopped = false;
    int tested = 0;
    for (std::size_t n = 0; n < session.Config().Taxpayers.size(); ++n) {
        const std::string dic = session.Config().Taxpayers[n].DicPopl;
        if (dic.empty()) continue;
        ++tested;
        const std::string name = "Poplatník " + std::to_string(n + 1) + " (" + dic + ")";
        const TTaxpayerTestInput input = TaxpayerTestInput<TTaxpayerTestInput>(session, n);
        std::string report;
        TTestEnd end = TTestEnd::teNotRun;
        if (stopped) {
            report = std::string(EndText(end)) + "\r\n";
        } else if (input.CertFile.empty()) {
            end = TTestEnd::teNoCert;
            report = "CHYBA: Není nastaven certifikát\r\n";
        } else {
            const QString whose = QStringLiteral("\n") + QString::fromStdString(name);
            bool cancelled = false;
            const TTaxpayerTestResult result = RunOneTest(err, input, whose, cancelled);
            NoteTest(tests, n, result);
            report = TaxpayerTestReport(result);
            stopped = cancelled;
            end = cancelled   ? TTestEnd::teCancelled
                  : result.Ok ? TTestEnd::teOk
                              : TTestEnd::teFailed;
        }
        out.passed = out.passed && end == TTestEnd::teOk;
        summary += (summary.empty() ? "" : ", ") + name + ": " + std::string(EndText(end));
        body += (body.empty() ? "" : "\r\n") + name + "\r\n" + report;
    }
    if (tested == 0) {
        MsgError(kErrInfo, "Žádný poplatník nemá vyplněné DIČ");
        return std::nullopt;
    }
    summary = "Test EET – " + summary + ".";
    return out;
}

}  // namespace

void FillTaxpayerTestHook(TTarvikSetHooks& hooks, CardSession& session, TErr& err,
                          TTaxpayerTests* tests) {
    hooks.TaxpayerTest = [&session, &err, tests](int taxpayer) {
        const TTaxpayerTestInput input =
            TaxpayerTestInput<TTaxpayerTestInput>(session, taxpayer == 0 ? 0 : 1);
        if (input.CertFile.empty()) {
            MsgError(kErrInfo, "Není nastaven certifikát");
            return;
        }
        bool cancelled = false;
        const TTaxpayerTestResult result = RunOneTest(err, input, {}, cancelled);
        NoteTest(tests, taxpayer == 0 ? 0 : 1, result);
        MsgInfo(TaxpayerTestReport(result));
    };
    hooks.TaxpayerTestAll = [&session, &err, tests] {
        if (const auto report = TestAllTaxpayers(session, err, tests))
            TTestReportDialog(*report, QApplication::activeWindow()).exec();
    };
}

}  // namespace tarvik
