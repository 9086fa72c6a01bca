// Field rules: which fields the window marks as invalid, and the exit rules.
#include "card/field_rules.h"

#include <gtest/gtest.h>

#include <set>

#include "support/test_support.h"

namespace tarvik {
namespace {

// Each row pairs one of the three validators with a text and the verdict, so one table covers all
// three. The rows show that the whole text must match. For a DIČ, that means upper-case "CZ" and
// then 8 to 10 digits, with nothing before or after, not even a newline. A place ID runs from 1 to
// 999999 with no leading zero. A serial has 7 or 8 ASCII digits, so digits from other scripts
// fail.
TEST(PatternTest, WholeTextExactCase) {
    struct Case {
        bool (*check)(std::string_view);
        std::string_view text;
        bool valid;
    };
    const Case cases[] = {
        {IsValidDic, "CZ12345678", true},    {IsValidDic, "CZ123456789", true},
        {IsValidDic, "CZ1234567890", true},  {IsValidDic, "cz12345678", false},
        {IsValidDic, "CZ1234567", false},    {IsValidDic, "CZ12345678901", false},
        {IsValidDic, "CZ 12345678", false},  {IsValidDic, "CZ", false},
        {IsValidDic, "CZ12345678\n", false}, {IsValidDic, "xCZ12345678", false},
        {IsValidPlaceID, "1", true},         {IsValidPlaceID, "999999", true},
        {IsValidPlaceID, "0", false},        {IsValidPlaceID, "01", false},
        {IsValidPlaceID, "1000000", false},  {IsValidPlaceID, "", false},
        {IsValidCashSNR, "1234567", true},   {IsValidCashSNR, "12345678", true},
        {IsValidCashSNR, "123456", false},   {IsValidCashSNR, "123456789", false},
        {IsValidCashSNR, "1234567a", false}, {IsValidCashSNR, "١٢٣٤٥٦٧", false},
    };
    // Streaming the text names the failing row, since the table has no case names.
    for (const Case& c : cases) EXPECT_EQ(c.check(c.text), c.valid) << c.text;
}

// A taxpayer 1 that passes every rule; the cases below break one thing each.
struct Fixture {
    // Holds cert.pfx, so the certificate-file rule finds a real file at CertPath.
    test::TempDir dir;
    CardConfig config;
    Fixture() {
        // One byte is enough: the "valid" case passes with it, so these rules look only for the
        // file and never read the certificate.
        test::WriteBytes(dir.path() / "cert.pfx", "x");
        TaxpayerSettings& t = config.Taxpayers[0];
        // The fields, in order, are DicPopl, PlaceID, DicPover, CertName, CertPath and
        // CertPassword. An empty DicPover is allowed, as the "valid" case shows.
        t = {"CZ12345678", "1", "", "cert.pfx", dir.dir() + "cert.pfx", "pw"};
        // Eight digits take the serial past its rule without the exit rule's leading zero.
        config.CashSNR = "12345678";
    }
};

// The request carries the certificate and the taxpayer's data: the server field takes HTTPS
// addresses only, and nothing else of the card depends on it.
TEST(ValidateFieldsTest, ServerAddressIsHttpsOnly) {
    const struct {
        std::string_view address;
        bool valid;
    } cases[] = {
        {kDefaultServerAddress, true},
        {kPlaygroundServerAddress, true},
        {"HTTPS://pg.eet.cz:443/eet/services/EETServiceSOAP/v3", true},
        {"https://127.0.0.1:8443/eet/services/EETServiceSOAP/v3", true},
        {"https://[::1]:8443/eet", true},
        {"https://server", true},
        {"http://pg.eet.cz:443/eet/services/EETServiceSOAP/v3", false},
        {"HTTP://pg.eet.cz/eet", false},
        {"ftp://pg.eet.cz/eet", false},
        {"file:///etc/passwd", false},
        {"gopher://pg.eet.cz/eet", false},
        {"pg.eet.cz:443/eet/services/EETServiceSOAP/v3", false},
        {"//pg.eet.cz/eet", false},
        {"https:/pg.eet.cz/eet", false},
        {"httpsx://pg.eet.cz/eet", false},
        {" https://pg.eet.cz/eet", false},
        {"https://", false},
        {"https:///eet", false},
        {"https://:443/eet", false},
        {"", false},
    };
    // A fresh fixture per address keeps every other field valid. A bad address must then give
    // exactly one problem, the server field under the server rule. The rows show that the scheme
    // is matched without regard to letter case, that a host must follow "//", and that a leading
    // blank fails.
    for (const auto& c : cases) {
        Fixture f;
        f.config.ServerAddress = std::string(c.address);
        const std::vector<TFieldProblem> expected =
            c.valid ? std::vector<TFieldProblem>{}
                    : std::vector<TFieldProblem>{{cfServerAddress, frServerAddress}};
        EXPECT_EQ(FieldProblems(f.config), expected) << c.address;
    }
    // The tooltip for this rule names the scheme it requires.
    EXPECT_NE(FieldRuleText(frServerAddress).find("https://"), std::string_view::npos);
}

TEST(ValidateFieldsTest, Rules) {
    using Change = void (*)(CardConfig&, const std::string&);
    // Each case turns the valid fixture into one broken state. The invalid list is compared as a
    // whole vector, so the order of the fields counts.
    struct Case {
        const char* name;
        Change change;
        std::vector<TCardField> invalid;
    };
    const Case cases[] = {
        {"valid", [](CardConfig&, const std::string&) {}, {}},
        {"no cert name",
         [](CardConfig& c, const std::string&) { c.Taxpayers[0].CertName = ""; },
         {cfCert1}},
        {"cert file gone",
         [](CardConfig& c, const std::string& d) { c.Taxpayers[0].CertPath = d + "gone.pfx"; },
         {cfCert1}},
        {"empty password",
         [](CardConfig& c, const std::string&) { c.Taxpayers[0].CertPassword = ""; },
         {cfPassword1}},
        {"short serial",
         [](CardConfig& c, const std::string&) { c.CashSNR = "123456"; },
         {cfCashSNR}},
        {"appointing CZ alone",
         [](CardConfig& c, const std::string&) { c.Taxpayers[0].DicPover = "CZ"; },
         {cfDicPover1}},
        {"appointing valid",
         [](CardConfig& c, const std::string&) { c.Taxpayers[0].DicPover = "CZ87654321"; },
         {}},
        {"empty server",
         [](CardConfig& c, const std::string&) { c.ServerAddress = ""; },
         {cfServerAddress}},
        // Taxpayer files hold Windows-1250 text; these would reach the box as "?".
        {"password without a Windows-1250 form",
         [](CardConfig& c, const std::string&) { c.Taxpayers[0].CertPassword = "pw✓日"; },
         {cfPassword1}},
        {"Czech password",
         [](CardConfig& c, const std::string&) { c.Taxpayers[0].CertPassword = "žluťoučký €"; },
         {}},
        {"server without a Windows-1250 form",
         [](CardConfig& c, const std::string&) { c.ServerAddress = "https://日本.cz/eet"; },
         {cfServerAddress}},
        {"taxpayer 2 password without a Windows-1250 form",
         [](CardConfig& c, const std::string& d) {
             // Only the password breaks a rule here, and only the second taxpayer's password field
             // is reported.
             c.Taxpayers[1] = {"CZ1234567890", "999999", "", "t.pfx", d + "cert.pfx", "ø"};
         },
         {cfPassword2}},
        {"all of taxpayer 1 empty",
         [](CardConfig& c, const std::string&) {
             // Clearing everything reports neither DicPover1, which is optional, nor the server,
             // which keeps its default.
             c.Taxpayers[0] = {};
             c.CashSNR = "";
         },
         {cfCert1, cfPassword1, cfCashSNR, cfDicPopl1, cfPlaceID1}},
        {"taxpayer 2 wrong but without certificate",
         [](CardConfig& c, const std::string&) {
             // Taxpayer 2 has no CertName, so its fields are not checked, even though each value
             // is wrong. The WiFi password is not required in this case either.
             c.Taxpayers[1] = {"cz1", "0", "CZ", "", "/x", ""};
             c.WiFiSSID = "net";
         },
         {}},
        {"taxpayer 2 with certificate, all wrong",
         [](CardConfig& c, const std::string&) {
             // With a certificate name, every rule of taxpayer 2 is reported, and so is the
             // missing WiFi password. They come in field order: certificate, password, DIČ, place,
             // appointing DIČ, then WiFi.
             c.Taxpayers[1] = {"cz1", "0", "CZ", "t.pfx", "/nonexistent/t.pfx", ""};
             c.WiFiSSID = "net";
         },
         {cfCert2, cfPassword2, cfDicPopl2, cfPlaceID2, cfDicPover2, cfWiFiPass}},
        {"taxpayer 2 valid, WiFi password given",
         [](CardConfig& c, const std::string& d) {
             c.Taxpayers[1] = {"CZ1234567890", "999999", "", "t.pfx", d + "cert.pfx", "pw"};
             c.WiFiSSID = "net";
             // A one-character WiFi password is enough.
             c.WiFiPass = "p";
         },
         {}},
    };
    for (const Case& c : cases) {
        Fixture f;
        // The fixture folder is passed in so that the changes can point at the real cert.pfx.
        c.change(f.config, f.dir.dir());
        EXPECT_EQ(ValidateFields(f.config), c.invalid) << c.name;
    }
}

// Which rule each field breaks, and one text of its own per rule for the window's tooltip.
TEST(ValidateFieldsTest, BrokenRulesAndTheirTexts) {
    Fixture f;
    CardConfig& c = f.config;
    // Taxpayer 1 breaks each of its rules, and its CertPath is empty.
    c.Taxpayers[0] = {"cz1", "0", "CZ", "", "", ""};
    c.CashSNR = "1";
    c.ServerAddress = "";
    // The second taxpayer's DIČ has too few digits and its place ID has a leading zero. Its
    // certificate name makes these fields count.
    c.Taxpayers[1] = {"CZ1", "01", "", "t.pfx", "/nonexistent/t.pfx", ""};
    c.WiFiSSID = "net";
    // The appointing DIČ "CZ" breaks frDicOptional, while the taxpayer's own DIČ breaks frDic, so
    // the optional field has a rule of its own. Taxpayer 2 has an empty DicPover, so it has no
    // entry here.
    const std::vector<TFieldProblem> expected{
        {cfCert1, frCertFile},
        {cfPassword1, frPassword},
        {cfCashSNR, frCashSNR},
        {cfDicPopl1, frDic},
        {cfPlaceID1, frPlaceID},
        {cfDicPover1, frDicOptional},
        {cfServerAddress, frServerAddress},
        {cfCert2, frCertFile},
        {cfPassword2, frPassword},
        {cfDicPopl2, frDic},
        {cfPlaceID2, frPlaceID},
        {cfWiFiPass, frWiFiPass},
    };
    EXPECT_EQ(FieldProblems(c), expected);

    std::set<std::string_view> texts;
    // This loop assumes that the rule values run without gaps from frCertFile to frWiFiPass. The
    // insert fails on a repeated text, which catches two rules that share a tooltip.
    for (int r = frCertFile; r <= frWiFiPass; ++r) {
        const std::string_view text = FieldRuleText(static_cast<TFieldRule>(r));
        EXPECT_FALSE(text.empty()) << r;
        EXPECT_TRUE(texts.insert(text).second) << text;
    }
    // The one text checked word for word.
    EXPECT_EQ(FieldRuleText(frDic), "DIČ má tvar CZ a 8–10 číslic");
}

TEST(ExitRuleTest, SerialGetsItsLeadingZero) {
    struct Case {
        std::string_view in, out;
    };
    // Only exactly seven ASCII digits get a '0' in front, so "1234567" becomes "01234567". Eight
    // digits, shorter text, blanks, letters or a leading blank stay as they are.
    const Case cases[] = {
        {"1234567", "01234567"}, {"12345678", "12345678"}, {"123", "123"},           {"", ""},
        {"   ", "   "},          {"123456a", "123456a"},   {" 1234567", " 1234567"},
    };
    for (const Case& c : cases) EXPECT_EQ(CashSNRExitRule(c.in), c.out) << c.in;
}

TEST(ExitRuleTest, ServerAndTimeLimit) {
    // An empty address falls back to the default, and any other text is kept unchecked.
    EXPECT_EQ(ServerAddressExitRule(""), kDefaultServerAddress);
    EXPECT_EQ(ServerAddressExitRule("https://x"), "https://x");
    // The timeout is clamped to the range 1 to 120 seconds. Text that is not a number, such as
    // "abc", also ends at 1.
    EXPECT_EQ(MDOTimeoutExitRule("0"), 1);
    EXPECT_EQ(MDOTimeoutExitRule("121"), 120);
    EXPECT_EQ(MDOTimeoutExitRule("abc"), 1);
    EXPECT_EQ(MDOTimeoutExitRule("60"), 60);
}

}  // namespace
}  // namespace tarvik
