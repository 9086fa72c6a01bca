// ASN.1 times and the validity check against the program's clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "crypto/certificates.h"
#include "support/cert_factory.h"

namespace tarvik {
namespace {

using namespace std::chrono;

// ASN.1 universal tag numbers of UTCTime and GeneralizedTime, passed as the type argument; 22 in
// the refusal cases is neither.
constexpr int kUtc = 23;
constexpr int kGen = 24;

// Builds a naive local wall-clock time with no zone attached, the form ASN1TimeToDateTime and
// ToLocalDateTime return.
TNaiveDateTime At(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return local_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

class CertTimeTest : public ::testing::Test {
  protected:
    // Every expected local time here assumes Prague rules; setting TZ and calling tzset makes the
    // process's local-time conversions follow them whatever zone the machine runs in.
    void SetUp() override {
        setenv("TZ", "Europe/Prague", 1);
        tzset();
    }
};

// A trailing Z marks the digits as UTC and its absence as local, while asUTC picks the zone of the
// result. Year digits 49 land in the 2000s and 50 in the 1900s, missing seconds read as zero and a
// fraction is dropped. So 14:07 Z read as local is 15:07 in winter and 16:07 in summer, and 14:07
// local read as UTC is 13:07 in winter.
TEST_F(CertTimeTest, ReadsUtcAndGeneralizedTimes) {
    struct Case {
        int type;
        const char* chars;
        bool asUTC;
        TNaiveDateTime expected;
    } cases[] = {
        {kUtc, "190305140700Z", true, At(2019, 3, 5, 14, 7, 0)},
        {kUtc, "190305140709Z", true, At(2019, 3, 5, 14, 7, 9)},
        {kUtc, "490101000000Z", true, At(2049, 1, 1, 0, 0, 0)},
        {kUtc, "500101000000Z", true, At(1950, 1, 1, 0, 0, 0)},
        {kUtc, "1903051407Z", true, At(2019, 3, 5, 14, 7, 0)},  // no seconds
        {kGen, "20190305140700.5Z", true, At(2019, 3, 5, 14, 7, 0)},
        {kGen, "205001011230Z", true, At(2050, 1, 1, 12, 30, 0)},
        // UTC to local: winter +1 h, summer +2 h.
        {kUtc, "190305140700Z", false, At(2019, 3, 5, 15, 7, 0)},
        {kUtc, "190705140700Z", false, At(2019, 7, 5, 16, 7, 0)},
        // Without "Z" the time is local.
        {kUtc, "190305140700", false, At(2019, 3, 5, 14, 7, 0)},
        {kUtc, "190305140700", true, At(2019, 3, 5, 13, 7, 0)},
        {kGen, "20190705140700", true, At(2019, 7, 5, 12, 7, 0)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ASN1TimeToDateTime(c.type, c.chars, c.asUTC), c.expected)
            << c.chars << (c.asUTC ? " utc" : " local");
    }
}

// Each message names one kind of fault: an unknown tag, a string of 33 characters, too few digits
// for the tag, a non-digit, or digits that form no calendar time such as month 13, day 30 of
// February or 24:60.
TEST_F(CertTimeTest, RefusesMalformedTimes) {
    struct Case {
        int type;
        std::string chars;
        const char* message;
    } cases[] = {
        {22, "190305140700Z", "Invalid ASN1 date format."},
        {kUtc, std::string(33, '1'), "Invalid ASN1 too long."},
        {kUtc, "19030514", "Invalid ASN1 UTC date format (too short)."},
        {kGen, "20190305140", "Invalid ASN1 generic date format (too short)."},
        {kUtc, "19a305140700Z", "Invalid ASN1 date format (invalid char)."},
        {kGen, "2019030514 0Z", "Invalid ASN1 date format (invalid char)."},
        // Digits that make no date: refused instead of read as some other day.
        {kUtc, "191305140700Z", "Invalid ASN1 date format."},
        {kUtc, "190230140700Z", "Invalid ASN1 date format."},
        {kUtc, "190305246000Z", "Invalid ASN1 date format."},
    };
    for (const auto& c : cases) {
        try {
            ASN1TimeToDateTime(c.type, c.chars, true);
            ADD_FAILURE() << "accepted " << c.chars;
        } catch (const EOpenSSLError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.chars;
        }
    }
}

// Seconds are cut, not rounded, so 04:07:59 shows as 04:07; ToLocalDateTime adds the two summer
// hours to a UTC time.
TEST_F(CertTimeTest, FormatsDayMonthYearHourMinute) {
    EXPECT_EQ(FormatCertDateTime(At(2019, 3, 5, 4, 7, 59)), "05.03.2019 04:07");
    EXPECT_EQ(ToLocalDateTime(sys_days{2019y / 7 / 5} + 14h + 7min), At(2019, 7, 5, 16, 7, 0));
}

// ScopedClockOverride sets the time the code sees as now. Validity runs from start to end
// inclusive at whole seconds: end plus 500 ms still counts, end plus one second does not. Messages
// show minutes only, so one second before 08:00 reads 07:59.
TEST_F(CertTimeTest, ValidityProblemAtTheProgramsClock) {
    const sys_seconds start = sys_days{2030y / 1 / 1} + 8h;
    const sys_seconds end = sys_days{2030y / 12 / 31} + 23h + 59min + 59s;
    const test::TestCert cert = test::MakeCert(test::TaxpayerSpec("CZ12345678", start, end));
    struct Case {
        TimePoint now;
        bool problem;
        const char* text;
    } cases[] = {
        {start - 1s, true,
         "THIS SYSTEM UTC: 01.01.2030 07:59 < CERT NOT BEFORE UTC: 01.01.2030 08:00"},
        {start, false, ""},
        {end, false, ""},  // the last second of validity still counts
        {end + 500ms, false, ""},
        {end + 1s, true,
         "THIS SYSTEM UTC: 01.01.2031 00:00 > CERT NOT AFTER UTC: 31.12.2030 23:59"},
    };
    for (const auto& c : cases) {
        ScopedClockOverride clock(c.now);
        // Seeded with a value so the test proves the text is overwritten, and emptied when there
        // is no problem.
        std::string text = "stale";
        EXPECT_EQ(CertValidityProblem(cert.x509(), text), c.problem) << c.text;
        EXPECT_EQ(text, c.text);
    }
}

// The Czech reason that "cert info", "card set", "card check" and the window give follows the
// same rule at both ends of the period.
TEST_F(CertTimeTest, CzechValidityProblemFollowsTheSameRule) {
    // The Czech text shows local times: the 08:00 UTC start reads 09:00, and the 23:59:59 UTC end
    // rolls over to 00:59 of the next day in winter time.
    TCertInfo info;
    info.NotBeforeUTC = sys_days{2030y / 1 / 1} + 8h;
    info.NotAfterUTC = sys_days{2030y / 12 / 31} + 23h + 59min + 59s;
    info.NotBeforeLoc = ToLocalDateTime(info.NotBeforeUTC);
    info.NotAfterLoc = ToLocalDateTime(info.NotAfterUTC);
    struct Case {
        TimePoint now;
        TCertValidity validity;
        std::string text;
    } cases[] = {
        {info.NotBeforeUTC - 1s, TCertValidity::cvNotYet,
         "Certifikát ještě není platný, platí až od 01.01.2030 09:00: "},
        {info.NotBeforeUTC, TCertValidity::cvValid, ""},
        {info.NotAfterUTC + 500ms, TCertValidity::cvValid, ""},
        {info.NotAfterUTC + 1s, TCertValidity::cvExpired,
         "Platnost certifikátu skončila 01.01.2031 00:59: "},
    };
    for (const auto& c : cases) {
        ScopedClockOverride clock(c.now);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CertValidityNow(info.NotBeforeUTC, info.NotAfterUTC), c.validity);
        const std::string problem = ValidityProblem(info);
        // Only the prefix is fixed; the next check also demands the text be empty exactly when the
        // certificate is valid.
        EXPECT_EQ(problem.substr(0, c.text.size()), c.text);
        EXPECT_EQ(problem.empty(), c.text.empty());
    }
}

}  // namespace
}  // namespace tarvik
