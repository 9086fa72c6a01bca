#pragma once
// Connects the "Test" buttons of the taxpayer pages and "Otestovat oba poplatníky" to the EET
// test: the values as they stand, run on a worker thread behind a progress dialog that can stop
// it, the report in an information box (of both taxpayers: in a report window).
#include "gui/tarvik_set.h"

namespace tarvik {

class TErr;

// Sets TaxpayerTest and TaxpayerTestAll; session and err (and tests) must outlive the window.
// tests: where the EET code and time of each taxpayer's last test are noted for the journal of
// prepared cards.
void FillTaxpayerTestHook(TTarvikSetHooks& hooks, CardSession& session, TErr& err,
                          TTaxpayerTests* tests = nullptr);

}  // namespace tarvik
