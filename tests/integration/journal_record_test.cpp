// What the journal notes of a taxpayer test: the EET code its report shows.
#include <gtest/gtest.h>

#include "check/card_journal_record.h"

namespace tarvik {
namespace {

TEST(JournalRecord, EetCodeFromTheTestsReport) {
    const struct {
        const char* report;
        std::optional<int> code;
    } cases[] = {
        {"Certifikát p_key.pfx\r\n\r\nServer EET nalezen: https://x\r\n"
         "EET Odpověď: [0] Datovou zpravu se podarilo zpracovat\r\n",
         0},
        {"Komunikace se serverem https://x CHYBA\r\nEET Odpověď: [4] Neplatny podpis SOAP zpravy",
         4},
        {"EET Odpověď: [-1] Docasna technicka chyba zpracovani", -1},
        // No answer: the code of something else in brackets is no EET code.
        {"Certifikát [1] p_key.pfx\r\nKomunikace se serverem https://x CHYBA\r\n", std::nullopt},
        {"EET Odpověď: [x] ?", std::nullopt},
        {"EET Odpověď: [12", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(EetCodeFromReport(c.report), c.code) << c.report;
}

}  // namespace
}  // namespace tarvik
