// Whole-item list matching and the reading of tarvikfw.ini.
#include "update/update_instructions.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tarvik {
namespace {

TEST(ListHoldsItem, MatchesWholeItemsIgnoringCase) {
    struct Case {
        std::string_view list;
        std::string_view item;
        bool holds;
    };
    const Case cases[] = {
        {"1", "1", true},     {"1,2", "2", true},   {"1, 2", "1", true},
        {"1, 2", "2", false},  // items are not trimmed one by one
        {" 1,2 ", "2", true},  // the list as a whole is
        {"1,2", " 2 ", true},  // and so is the item
        {"12", "1", false},   {"21,3", "1", false}, {"c,W,r", "w", true},
        {"C", "c", true},     {"", "1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ListHoldsItem(c.list, c.item), c.holds)
            << "[" << c.list << "] [" << c.item << "]";
}

TEST(ReadUpdateInstructions, TellsAnAbsentChangeChangesFromAnEmptyOne) {
    test::TempDir dir;
    const std::string path = dir.dir() + "tarvikfw.ini";
    test::WriteBytes(
        path, "[Settings]\r\noptions=1, 2\r\nmessage=Nov\xe1 verze \x9a\r\nforbidchanges=w\r\n");
    TUpdateInstructions in = ReadUpdateInstructions(path);
    EXPECT_EQ(in.options, "1, 2");
    EXPECT_EQ(in.message, "Nová verze š");  // Windows-1250 on disk
    EXPECT_FALSE(in.hasChangeChanges);
    EXPECT_EQ(in.forbidchanges, "w");

    test::WriteBytes(path, "[settings]\r\nChangeChanges=\r\n");
    in = ReadUpdateInstructions(path);
    EXPECT_TRUE(in.hasChangeChanges);
    EXPECT_EQ(in.changechanges, "");
}

}  // namespace
}  // namespace tarvik
