// The texts of the card check: where the box will send its receipts, the files a backup lacks.
#include <gtest/gtest.h>

#include "card/card_check.h"

namespace tarvik {
namespace {

using enum TCheckState;

// One expected judgement: the address, the state and a fragment that the text must contain.
struct TServerCase {
    const char* address;
    TCheckState state;
    const char* named;  // a part of the text
};

TEST(CheckServerAddressTest, JudgesWhereTheBoxCanSend) {
    const TServerCase cases[] = {
        {"https://prod.eet.cz:443/eet/services/EETServiceSOAP/v3", ckOk, "produkční"},
        {"HTTPS://PROD.EET.CZ/eet/services/EETServiceSOAP/v3", ckOk, "produkční"},
        {"https://prod.eet.cz.:443/eet/services/EETServiceSOAP/v3", ckOk, "produkční"},
        {"https://pg.eet.cz:443/eet/services/EETServiceSOAP/v3", ckWarning, "neevidují"},
        {"https://pg.eet.cz/eet/services/EETServiceSOAP/v2", ckWarning, "neevidují"},
        {"https://prod.eet.cz:8443/eet/services/EETServiceSOAP/v3", ckWarning, ":8443"},
        {"https://prod.eet.cz:443/eet/services/EETServiceSOAP/v2", ckWarning, "v2"},
        {"https://eet.example.cz/soap", ckWarning, "eet.example.cz"},
        {"https://127.0.0.1:8443/eet/services/EETServiceSOAP/v3", ckError, "místní síť"},
        {"https://127.1.2.3/x", ckError, "místní síť"},
        {"https://localhost:8443/x", ckError, "místní síť"},
        {"https://LocalHost./x", ckError, "místní síť"},
        {"https://box.localhost/x", ckError, "místní síť"},
        {"https://[::1]:8443/x", ckError, "místní síť"},
        {"https://[fd12::1]/x", ckError, "místní síť"},
        {"https://10.0.0.5/x", ckError, "místní síť"},
        {"https://172.16.0.1/x", ckError, "místní síť"},
        {"https://172.32.0.1/x", ckWarning, "172.32.0.1"},
        {"https://192.168.1.10/x", ckError, "místní síť"},
        {"https://169.254.1.1/x", ckError, "místní síť"},
        {"https://user@127.0.0.1/x", ckError, "místní síť"},
        {"https://8.8.8.8/x", ckWarning, "8.8.8.8"},
        {"http://prod.eet.cz/eet/services/EETServiceSOAP/v3", ckError, "není adresa https"},
        {"", ckError, "není adresa https"},
    };
    for (const TServerCase& c : cases) {
        const TCheckItem item = CheckServerAddress(c.address);
        // Every item carries the key "server", whatever the address.
        EXPECT_EQ(item.key, "server") << c.address;
        EXPECT_EQ(item.state, c.state) << c.address;
        EXPECT_NE(item.text.find(c.named), std::string::npos) << c.address << ": " << item.text;
    }
}

// A whole firmware differs from the backup after its import: the message names a few files and
// counts the rest instead of hundreds of names.
TEST(DifferingNamesTest, NamesTenAndCountsTheRest) {
    // Builds the names n1 to nN.
    const auto names = [](int n) {
        std::vector<std::string> out;
        for (int i = 1; i <= n; ++i) out.push_back("n" + std::to_string(i));
        return out;
    };
    EXPECT_EQ(DifferingNames({}), "");
    EXPECT_EQ(DifferingNames({"czech.xml"}), "czech.xml");
    EXPECT_EQ(DifferingNames({"b", "c", "a"}), "a, b, c");  // in name order
    // The names sort as strings, so n1 is followed by n10 and n100. Ten are named and the other
    // 300 − 10 = 290 are counted.
    EXPECT_EQ(DifferingNames(names(300)),
              "n1, n10, n100, n101, n102, n103, n104, n105, n106, n107 a dalších 290");
}

}  // namespace
}  // namespace tarvik
