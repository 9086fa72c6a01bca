/*
 * Exercises the receipt record TEETBonData: writing its XML form and reading it back, lenient
 * reading, refusal of foreign roots and broken texts, the readiness check DataReady, correction of
 * the send time and the rounding of payment sums. Several tests pin the clock with
 * ScopedClockOverride, because the test receipt and the future-date check both take the current
 * time. Table-driven tests pair each input with its expected fields and use SCOPED_TRACE so a
 * failure names its row. LogCapture keeps log lines so a test can count how often a message was
 * written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "app/log.h"
#include "app/terr.h"
#include "eetclient/bon_data.h"
#include "platform/czech_format.h"
#include "support/czech_locale.h"

namespace tarvik {
namespace {

using namespace std::chrono_literals;

// Builds a local time point for the tests; the result of EncodeLocalDateTime is dereferenced, so
// callers pass only dates it can encode.
TimePoint Local(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return *EncodeLocalDateTime(y, mo, d, h, mi, s, ms);
}

// Log lines kept in memory while the object lives.
class LogCapture {
  public:
    // Turns logging on, keeps the last 100 lines and empties them, so Count sees only lines
    // written while this object lives.
    LogCapture() {
        GlobalLog().SetEnabled(true);
        GlobalLog().SetLastLogLinesCount(100);
        GlobalLog().ClearLastLogLines();
    }
    // Empties the kept lines again so that later tests do not count them.
    ~LogCapture() { GlobalLog().ClearLastLogLines(); }
    // Counts the kept lines that contain text anywhere; gives 0 when none match.
    int Count(std::string_view text) const {
        const auto lines = GlobalLog().LastLogLines();
        return static_cast<int>(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
};

TEST(BonData, TestReceiptAndItsXmlForm) {
    ScopedClockOverride clock(Local(2019, 3, 15, 14, 30, 5, 7));
    TEETBonData bon;
    // The test receipt takes the overridden clock, so the expected bondate 20190315143005007 is 15
    // March 2019 14:30:05 with 007 milliseconds.
    bon.SetTestBonData();
    EXPECT_EQ(bon.GetPayedAmount(), 0);
    EXPECT_EQ(bon.BonNumber, "0-0");
    EXPECT_EQ(bon.EETBonMode, ebmTestMode);
    // The false form shown here has no senddate, taxs, data, pays or extrainfo elements.
    EXPECT_EQ(bon.GetBonXML(false),
              "<eetdata><bondate>20190315143005007</bondate><placeid>1</placeid>"
              "<dicpopl>CZ00000001</dicpopl><bonida>0</bonida><bonnr>0-0</bonnr>"
              "<posid>Test</posid></eetdata>");
    // With no tax or pay amounts, the argument picks between an empty root element (true) and an
    // empty string (false).
    EXPECT_EQ(bon.GetBonTaxAndPayOnlyXML(true), "<eetdata/>");
    EXPECT_EQ(bon.GetBonTaxAndPayOnlyXML(false), "");
}

TEST(BonData, XmlFormWritesOnlyNonZeroPartsEscapedAndReadsItBack) {
    ScopedClockOverride clock(Local(2021, 6, 1, 8, 0, 0));
    TEETBonData bon;
    bon.SendDateTime = Local(2021, 6, 1, 8, 0, 1, 250);
    bon.BonDateTime = Local(2021, 6, 1, 8, 0, 0);
    bon.BonPlaceID = "12";
    bon.BonDICPopl = "CZ12345678";
    // Holds all five characters the writer turns into numeric references; see dicpover in the
    // expected text.
    bon.BonDICPover = "A&B<\"'>";
    bon.BonIDA = "7";
    bon.BonNumber = "7-15";
    bon.POSID = "K1";
    // Rows are {amount, tax, rate}, as the expected XML shows: row 0 writes amount 121, tax 21 and
    // the rate as value 21.
    bon.TAXdata.data[0] = {121, 21, 21};
    bon.TAXdata.data[2] = {0, 0, 10};  // a rate alone is not written
    bon.TAXdata.data[4] = {50, 0, 0};
    bon.DataOther.data[eotER] = 2.5;
    bon.PayInfo.data[eptStandard] = 171;
    bon.PayInfo.data[eptNaslCerp] = -3.75;
    const std::string xml = bon.GetBonXML(true);
    EXPECT_EQ(xml,
              "<eetdata><senddate>20210601080001250</senddate><bondate>20210601080000000</bondate>"
              "<placeid>12</placeid><dicpopl>CZ12345678</dicpopl>"
              "<dicpover>A&#38;B&#60;&#34;&#39;&#62;</dicpover><bonida>7</bonida>"
              "<bonnr>7-15</bonnr><posid>K1</posid>"
              "<taxs><tax index=\"0\" value=\"21\"><amount>121</amount><tax>21</tax></tax>"
              "<tax index=\"4\"><amount>50</amount></tax></taxs>"
              "<data><dat type=\"ER\"><amount>2.5</amount></dat></data>"
              "<pays><pay><amount>171</amount></pay><pay type=\"N\"><amount>-3.75</amount></pay>"
              "</pays><extrainfo><taxmode>2019</taxmode></extrainfo></eetdata>");
    // Row 4 has rate 0 and gives 50, row 0 with rate 21 gives 121, together 171; row 2 has only a
    // rate and adds nothing.
    EXPECT_EQ(bon.GetTaxZeroTaxAmount(), 50);
    EXPECT_EQ(bon.GetTaxNonZeroTaxAmount(), 121);
    EXPECT_EQ(bon.GetAllTaxAndBaseAmount(), 171);

    TEETBonData back;
    ASSERT_TRUE(back.SetBonXML(xml));
    // Reading the written text and writing it again must give the same text, so every element that
    // is written is also read.
    EXPECT_EQ(back.GetBonXML(true), xml);
}

// Numbers are plain decimals with a point, whatever their size and the locale, and read back.
TEST(BonData, XmlFormNumbersArePlainDecimalsThatReadBack) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {100000, "100000"},       {0.0001, "0.0001"},
        {-3.75, "-3.75"},         {1e21, "1000000000000000000000"},
        {123456.78, "123456.78"}, {0.1 + 0.2, "0.30000000000000004"},
        {-2e-7, "-0.0000002"},
    };
    test::InCAndCzechLocale([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            TEETBonData bon;
            bon.PayInfo.data[eptStandard] = c.value;
            // Amount and rate take the value and tax stays 0, so the tax element gets only the
            // value attribute and an amount.
            bon.TAXdata.data[1] = {c.value, 0, c.value};
            const std::string xml = bon.GetBonTaxAndPayOnlyXML(true);
            EXPECT_EQ(xml, std::string("<eetdata><taxs><tax index=\"1\" value=\"") + c.text +
                               "\"><amount>" + c.text +
                               "</amount></tax></taxs><pays><pay><amount>" + c.text +
                               "</amount></pay></pays></eetdata>");
            TEETBonData back;
            ASSERT_TRUE(back.SetBonXML(xml));
            // Compared exactly: the written text must carry enough digits to read back the same
            // double, as 0.1 + 0.2 shows.
            EXPECT_EQ(back.PayInfo.data[eptStandard], c.value);
            EXPECT_EQ(back.TAXdata.data[1].amount, c.value);
            EXPECT_EQ(back.TAXdata.data[1].value, c.value);
        }
    });
}

TEST(BonData, ReadingIsLenientAboutCaseTypesAndNumbers) {
    // Row one: the untyped pay and type='' both count as standard, 1 + 2 = 3; 'u' and 'n' match in
    // lower case; type 'x' is dropped. Row two: ' 1,5 ' with spaces and a decimal comma reads as
    // 1.5. Row three: row 3 ends with amount 20 and rate 12 from its second occurrence.
    const struct {
        const char* name;
        const char* xml;
        double standard, urc, nasl, nc, er;
        double row3Amount, row3Rate;
    } cases[] = {
        {"pay types any case, two standard payments add up",
         "<EETDATA><pays><pay><amount>1</amount></pay><pay type=''><amount>2</amount></pay>"
         "<PAY type='u'><amount>3</amount></PAY><pay type='n'><amount>4</amount></pay>"
         "<pay type='x'><amount>99</amount></pay></pays></EETDATA>",
         3, 3, 4, 0, 0, 0, 0},
        {"other amounts by kind, unknown kinds ignored",
         "<eetdata><data><dat type='nc'><amount> 1,5 </amount></dat><dat type='ER'><amount>2"
         "</amount></dat><dat type='ZZ'><amount>9</amount></dat></data></eetdata>",
         0, 0, 0, 1.5, 2, 0, 0},
        {"later row with the same index wins, rows outside 0-9 ignored",
         "<eetdata><taxs><tax index='3' value='15'><amount>10</amount></tax>"
         "<tax index='3' value='12'><amount>20</amount></tax><tax index='10'><amount>5</amount>"
         "</tax><tax><amount>6</amount></tax></taxs></eetdata>",
         0, 0, 0, 0, 0, 20, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TEETBonData bon;
        bon.PayInfo.data[eptStandard] = 1000;  // replaced, not added to
        ASSERT_TRUE(bon.SetBonTaxAndPayOnlyXML(c.xml));
        EXPECT_EQ(bon.PayInfo.data[eptStandard], c.standard);
        EXPECT_EQ(bon.PayInfo.data[eptUrcProNaslCerp], c.urc);
        EXPECT_EQ(bon.PayInfo.data[eptNaslCerp], c.nasl);
        EXPECT_EQ(bon.DataOther.data[eotNC], c.nc);
        EXPECT_EQ(bon.DataOther.data[eotER], c.er);
        EXPECT_EQ(bon.TAXdata.data[3].amount, c.row3Amount);
        EXPECT_EQ(bon.TAXdata.data[3].value, c.row3Rate);
    }
}

TEST(BonData, ReadingRejectsOtherRootsAndBrokenTexts) {
    for (const char* bad : {"<other><posid>X</posid></other>", "<eetdata><posid>", "",
                            "<!DOCTYPE eetdata [<!ENTITY x SYSTEM 'file:///etc/passwd'>]>"
                            "<eetdata><posid>&x;</posid></eetdata>"}) {
        SCOPED_TRACE(bad);
        TEETBonData bon;
        bon.POSID = "before";
        bon.PayInfo.data[eptStandard] = 5;
        // Each text either fails or is read; the DOCTYPE text may go either way.
        const bool ok = bon.SetBonXMLEx(bad, true, true, true);
        if (ok) {
            // The entity is never resolved from the file.
            EXPECT_EQ(bon.POSID.find("root"), std::string::npos);
        } else {
            // A failed read leaves the receipt emptied, not half filled: both preset values are
            // gone.
            EXPECT_EQ(bon.POSID, "");
            EXPECT_EQ(bon.PayInfo.data[eptStandard], 0);
        }
    }
    TEETBonData bon;
    // SetBonXML also refuses a root other than eetdata.
    EXPECT_FALSE(bon.SetBonXML("<other/>"));
    // Garbage, and dates the system clock cannot hold (it ends in 2262), are not set.
    for (const char* date :
         {"garbage", "30000101000000000", "99991231235959999", "00010101000000000"}) {
        SCOPED_TRACE(date);
        // A bad date does not fail the whole read; only BonDateTime stays unset.
        EXPECT_TRUE(
            bon.SetBonXML(std::string("<eetdata><bondate>") + date + "</bondate></eetdata>"));
        EXPECT_FALSE(IsTimeSet(bon.BonDateTime));
    }
}

TEST(BonData, DataReadyReportsTheFirstMissingItemOnly) {
    ScopedClockOverride clock(Local(2022, 1, 10, 12, 0, 0));
    // With the clock at 12:00, a sale 89 minutes ahead passes, while one 91 minutes ahead fails
    // and its time 13:31 appears in the message; the limit lies between the two.
    const struct {
        const char* name;
        void (*change)(TEETBonData&);
        bool forTaxPayer, dphTest, extended, ignoreNumber;
        const char* error;  // empty: passes
    } cases[] = {
        {"complete", [](TEETBonData&) {}, false, true, true, false, ""},
        {"IDA and POSID missing: IDA only",
         [](TEETBonData& b) {
             b.BonIDA.clear();
             b.POSID.clear();
         },
         false, true, true, false, "EET: Nedefinované číslo IDA"},
        {"number missing", [](TEETBonData& b) { b.BonNumber.clear(); }, false, true, true, false,
         "EET: Nedefinované číslo účtu EET"},
        {"number missing but ignored", [](TEETBonData& b) { b.BonNumber.clear(); }, false, true,
         true, true, ""},
        {"POSID missing", [](TEETBonData& b) { b.POSID.clear(); }, false, true, true, false,
         "EET: POSID je povinný údaj"},
        {"VAT goods of a non-payer",
         [](TEETBonData& b) {
             b.TAXdata.data[0] = {121, 21, 21};
         },
         false, true, true, false, "EET: Neplátce DPH nesmí mít zboží v DPH"},
        {"VAT goods of a payer",
         [](TEETBonData& b) {
             b.TAXdata.data[0] = {121, 21, 21};
         },
         true, true, true, false, ""},
        {"VAT goods without the VAT check",
         [](TEETBonData& b) {
             b.TAXdata.data[0] = {121, 21, 21};
         },
         false, false, true, false, ""},
        {"sale 1 h 29 min ahead", [](TEETBonData& b) { b.BonDateTime += 89min; }, false, true, true,
         false, ""},
        {"sale 1 h 31 min ahead", [](TEETBonData& b) { b.BonDateTime += 91min; }, false, true, true,
         false, "EET: Datum účtenky je v budoucnosti 10.01.2022 13:31:00"},
        {"sale ahead without the extended check", [](TEETBonData& b) { b.BonDateTime += 91min; },
         false, true, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TEETBonData bon;
        bon.SetTestBonData();
        c.change(bon);
        TErr err;
        // DataReady returns true exactly when the row expects no error.
        EXPECT_EQ(bon.DataReady(c.forTaxPayer, c.dphTest, c.extended, c.ignoreNumber, err),
                  *c.error == '\0');
        if (*c.error != '\0') {
            // One error is recorded even when two items are missing; in the IDA and POSID row, IDA
            // is checked first.
            EXPECT_EQ(err.ErrCounter(), 1);
            EXPECT_EQ(err.XLastError(), 4);
            EXPECT_EQ(err.XLastErrorExtraText(), c.error);
        } else {
            EXPECT_TRUE(err.NoError());
        }
    }
}

TEST(BonData, SendTimeBeforeSaleTimeIsCorrectedOnceAndLogged) {
    LogCapture log;
    TEETBonData bon;
    bon.BonDateTime = Local(2022, 1, 10, 12, 0, 0);
    bon.SendDateTime = bon.BonDateTime - 1s;
    // A send time one second before the sale time is raised to the sale time, and the log line
    // gives both times.
    bon.CheckSendAndBonTime();
    EXPECT_EQ(bon.SendDateTime, bon.BonDateTime);
    EXPECT_EQ(log.Count("Oprava času odeslání EET klienta na 10.01.2022 12:00:00, byl nižší "
                        "10.01.2022 11:59:59"),
              1);
    // The second call finds the times equal and logs nothing more.
    bon.CheckSendAndBonTime();
    EXPECT_EQ(log.Count("Oprava času"), 1);

    TEETBonData unset;
    unset.BonDateTime = Local(2022, 1, 10, 12, 0, 0);
    // A send time that was never set is not moved to the sale time.
    unset.CheckSendAndBonTime();
    EXPECT_FALSE(IsTimeSet(unset.SendDateTime));
}

TEST(BonData, SumsAreRoundedToHundredths) {
    TEETBonData bon;
    bon.PayInfo.data[eptStandard] = 0.125;
    // 0.125 rounds up to 0.13.
    EXPECT_DOUBLE_EQ(bon.GetPayedAmount(), 0.13);
    bon.PayInfo.data[eptUrcProNaslCerp] = 0.1;
    bon.PayInfo.data[eptNaslCerp] = 0.2;
    // Only the pay types in the bit mask are summed, 0.1 + 0.2 = 0.3; the full sum is 0.13 + 0.3 =
    // 0.43.
    EXPECT_DOUBLE_EQ(
        bon.GetPayedAmountTypes(PayTypeBit(eptUrcProNaslCerp) | PayTypeBit(eptNaslCerp)), 0.3);
    EXPECT_DOUBLE_EQ(bon.GetPayedAmount(), 0.43);
    // After Clear(false, true) no payments are left, as the next line checks.
    bon.Clear(false, true);
    EXPECT_EQ(bon.GetPayedAmount(), 0);
}

}  // namespace
}  // namespace tarvik
