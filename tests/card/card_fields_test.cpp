// The table of the card's fields: every field has one row, and the rows the field rules judge
// are those marked so. The names themselves are tried end to end by the command line's round
// trip over every field.
#include "card/card_fields.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tarvik {
namespace {

// A field without its row would throw where the window colours it or "card check" names it.
TEST(CardFieldsTest, EveryFieldHasOneRowAndItsOwnNames) {
    std::set<std::string_view> names;
    std::set<TCardField> fields;
    std::set<std::string_view> controls;
    for (const TCardFieldInfo& info : kCardFields) {
        EXPECT_TRUE(fields.insert(info.field).second) << info.name;
        EXPECT_EQ(&CardFieldInfo(info.field), &info);
        EXPECT_TRUE(names.insert(info.name).second) << info.name;
        EXPECT_EQ(FindCardField(info.name), &info);
        EXPECT_EQ(CardFieldName(info.field), info.name);
        // A taxpayer's JSON key sits in its "tN" object under the name's last part.
        const std::string prefix =
            info.taxpayer < 0 ? std::string() : "t" + std::to_string(info.taxpayer + 1) + ".";
        EXPECT_EQ(info.name, prefix + std::string(info.jsonKey));
        EXPECT_EQ(info.kind == fkText,
                  (info.taxpayer < 0 ? info.boxText != nullptr : info.taxpayerText != nullptr))
            << info.name;
        // The window shows every text and certificate in a line edit of its own.
        EXPECT_EQ(!info.control.empty(), info.kind == fkText || info.kind == fkCert) << info.name;
        if (!info.control.empty()) {
            EXPECT_TRUE(controls.insert(info.control).second) << info.name;
        }
    }
    EXPECT_EQ(names.size(), kCardFields.size());
    EXPECT_EQ(FindCardField("t3.dic"), nullptr);
}

// One key of a taxpayer file holds one value; the save names a value it refuses by its label.
TEST(CardFieldsTest, EachTaxpayerFileKeyHoldsOneLabelledValue) {
    for (int index = 0; index < 2; ++index) {
        std::set<std::string_view> keys{kKeyMinCashVer, kKeyMaxCashVer};
        for (const TCardFieldInfo& info : kCustFileFields) {
            if (info.taxpayer >= 0 && info.taxpayer != index) continue;
            EXPECT_TRUE(keys.insert(info.custKey).second) << info.name;
            if (info.storable || info.scrambled) {
                EXPECT_FALSE(info.label.empty()) << info.name;
            }
        }
    }
}

// A card on which every rule fails: the fields named are exactly the checked rows.
TEST(CardFieldsTest, CheckedRowsAreTheFieldsTheRulesJudge) {
    CardConfig config;
    config.ServerAddress.clear();
    config.WiFiSSID = "box";
    config.Taxpayers[0].DicPover = "CZ";
    config.Taxpayers[1].CertName = "gone.pfx";
    config.Taxpayers[1].DicPover = "CZ";
    std::set<TCardField> judged;
    for (TCardField f : ValidateFields(config)) judged.insert(f);
    std::set<TCardField> checked;
    for (const TCardFieldInfo& info : kCardFields)
        if (info.checked) checked.insert(info.field);
    EXPECT_EQ(judged, checked);
}

}  // namespace
}  // namespace tarvik
