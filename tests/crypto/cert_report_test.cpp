// The certificate report: body, expiry warnings and the four flags.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "crypto/certificates.h"

namespace tarvik {
namespace {

using namespace std::chrono;

class CertReportTest : public ::testing::Test {
  protected:
    // kNow, 2026-12-13 10:00 UTC, is 11:00 in Prague in winter. Every end time below is counted
    // from that local time.
    void SetUp() override {
        setenv("TZ", "Europe/Prague", 1);
        tzset();
        // With crfShowFileName only the last path part, p_key.pfx, appears in the report.
        info.info_FileName = "/card/czech/p_key.pfx";
        info.Issuer = "Česká Republika – Generální finanční ředitelství";
        info.NotBeforeLoc = local_days{2026y / 1 / 2} + 9h + 5min;
    }
    // The certificate ends `left` after the current local time.
    void EndsIn(system_clock::duration left) {
        // For example, 30 days gives 12.01.2027 11:00 and 10 days gives 23.12.2026 11:00.
        info.NotAfterLoc = floor<seconds>(ToLocalDateTime(kNow) + left);
    }
    // NotBefore is fixed at 02.01.2026 09:05. Lines end in CRLF, and the prefix argument is empty
    // here.
    std::string Body() const {
        return "Vydán : " + info.Issuer + "\r\nPlatnost : 02.01.2026 09:05 - " +
               FormatCertDateTime(info.NotAfterLoc) + "\r\n";
    }

    // kNow must be declared before clock, because members are initialised in declaration order and
    // clock is built from kNow.
    const TimePoint kNow = sys_days{2026y / 12 / 13} + 10h;
    ScopedClockOverride clock{kNow};
    TCertInfo info;
};

// One frame line: 91 exclamation marks, a full stop and CRLF.
const std::string kFrame = std::string(91, '!') + ".\r\n";

// 30 days, equal to the limit, gives no warning, so crfFrameWarning changes nothing and
// crfEmptyIfValid gives "". crfSkipIssuer drops the issuer line, and the " " prefix starts each
// line.
TEST_F(CertReportTest, ValidBeyondWarningGivesBodyOnly) {
    EndsIn(days{30});
    EXPECT_EQ(CertReportText(info, 0, "", 30), Body());
    EXPECT_EQ(CertReportText(info, crfFrameWarning, "", 30), Body());
    EXPECT_EQ(CertReportText(info, crfShowFileName | crfEmptyIfValid, "", 30), "");
    EXPECT_EQ(CertReportText(info, crfSkipIssuer, " ", 30),
              " Platnost : 02.01.2026 09:05 - 12.01.2027 11:00\r\n");
}

// The framed warning has an empty line before and after it. The prefix is added to every line,
// frame lines included.
TEST_F(CertReportTest, TenDaysLeftWarnsFramed) {
    EndsIn(days{10});
    EXPECT_EQ(CertReportText(info, crfFrameWarning, " ", 30),
              "\r\n " + kFrame +
                  " BLÍŽÍ SE KONEC PLATNOSTI CERTIFIKÁTU,\r\n"
                  " DO KONCE ZBÝVÁ 10 DNŮ.\r\n"
                  " Aktualizujte certifikát nebo se obraťte na dodavatele.\r\n " +
                  kFrame + "\r\n Vydán : " + info.Issuer +
                  "\r\n Platnost : 02.01.2026 09:05 - 23.12.2026 11:00\r\n");
}

TEST_F(CertReportTest, WarningWithFileNameAndWithoutFrame) {
    // 11:00 plus 10 days 23 hours ends at 24.12.2026 10:00, yet the report counts 10 days.
    EndsIn(days{10} + 23h);  // the fraction of a day is cut off
    EXPECT_EQ(CertReportText(info, crfShowFileName | crfEmptyIfValid | crfSkipIssuer, "", 30),
              "BLÍŽÍ SE KONEC PLATNOSTI CERTIFIKÁTU p_key.pfx,\r\n"
              "DO KONCE ZBÝVÁ 10 DNŮ.\r\n"
              "Aktualizujte certifikát nebo se obraťte na dodavatele.\r\n"
              "Platnost : 02.01.2026 09:05 - 24.12.2026 10:00\r\n");
}

TEST_F(CertReportTest, ExpiredCertificate) {
    // The end is a day and an hour ago, so the "not valid" line replaces the warning. With
    // crfShowFileName the file name sits inside that line.
    EndsIn(-days{1} - 1h);
    EXPECT_EQ(
        CertReportText(info, crfFrameWarning | crfShowFileName, "", 30),
        "\r\n" + kFrame + "CERTIFIKÁT p_key.pfx NENÍ PLATNÝ!!!\r\n" + kFrame + "\r\n" + Body());
    EXPECT_EQ(CertReportText(info, 0, "", 30), "CERTIFIKÁT NENÍ PLATNÝ!!!\r\n" + Body());
}

// 12 hours past the end is less than a whole day, so it still warns with 0 days left. A full day
// past the end reads as expired. Exactly 30 days left gives no warning.
TEST_F(CertReportTest, DaysLeftAtTheEdges) {
    struct Case {
        system_clock::duration left;
        const char* expected;  // a line the report holds, or nullptr for the body only
    } cases[] = {
        {-12h, "DO KONCE ZBÝVÁ 0 DNŮ."},  // less than a day ago still counts as 0 days
        {0s, "DO KONCE ZBÝVÁ 0 DNŮ."},
        {days{29} + 23h, "DO KONCE ZBÝVÁ 29 DNŮ."},
        {days{30}, nullptr},
        {-days{1}, "NENÍ PLATNÝ!!!"},
    };
    for (const auto& c : cases) {
        // Each case overwrites NotAfterLoc, while the clock stays at kNow.
        EndsIn(c.left);
        const std::string text = CertReportText(info, 0, "", 30);
        if (c.expected)
            EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        else
            EXPECT_EQ(text, Body());
    }
}

}  // namespace
}  // namespace tarvik
