#pragma once
// Connects the "Test" buttons of the taxpayer pages and "Otestovat oba poplatníky" to the EET
// test: the values as they stand, run on a worker thread behind a progress dialog that can stop
// it, the report in an information box (of both taxpayers: in a report window).
#include "gui/tarvik_set.h"

namespace tarvik {

class TErr;

// Sets TaxpayerTest and TaxpayerTestAll; session and err must outlive the window.
void FillTaxpayerTestHook(TTarvikSetHooks& hooks, CardSession& session, TErr& err);

}  // namespace tarvik
