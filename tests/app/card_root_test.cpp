// Which card the program works on, and what it tells the user about it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/card_root.h"
#include "app/dialogs.h"
#include "app/dialogs_scripted.h"
#include "platform/files.h"
#include "platform/frame_params.h"
#include "support/test_support.h"

namespace tarvik::test {
namespace {

using ::testing::HasSubstr;

// An executable's folder and a current folder, each with or without a card folder.
class CardRootTest : public ::testing::Test {
  protected:
    // A folder counts as a card root in these tests once it holds a czech subfolder; the fixture
    // folders start without one, so each test decides which of them is a card.
    void MakeCard(const TempDir& root) {
        std::filesystem::create_directories(root.path() / "czech");
    }
    // Puts the program's own path first, as argv[0] would be, so the parameter parser sees the
    // layout of a real start; the search then uses the fixture's exe and cwd folders.
    TCardRoot Find(std::vector<std::string> params) const {
        params.insert(params.begin(), exe.dir() + "TarvikSet");
        return FindCardRoot(FrameParams(params), exe.dir(), cwd.dir());
    }

    TempDir exe;
    TempDir cwd;
    // Named by -appdir in the table below, yet never given a czech subfolder there, so a parameter
    // wins without its folder being checked for a card.
    TempDir given;
};

// Each row fixes one step of the search order: a usable -appdir parameter beats a card beside the
// program, which beats a card in the current folder. The first row has cards in both folders and
// still reports Parameter. An -appdir= with nothing after it is skipped, so that row falls through
// to CurrentDir.
TEST_F(CardRootTest, RuleInItsOrder) {
    struct Case {
        const char* name;
        bool exeCard;
        bool cwdCard;
        std::vector<std::string> params;  // "%G" stands for the given folder
        TCardRootFrom from;
    };
    const Case cases[] = {
        {"parameter", true, true, {"-appdir=%G"}, TCardRootFrom::Parameter},
        {"Windows form", false, false, {"/appdir:%G"}, TCardRootFrom::Parameter},
        {"two dashes", false, true, {"--appdir=%G"}, TCardRootFrom::Parameter},
        {"upper case", false, false, {"-APPDIR=%G"}, TCardRootFrom::Parameter},
        {"program on the card", true, true, {}, TCardRootFrom::Executable},
        {"started in the card root", false, true, {}, TCardRootFrom::CurrentDir},
        {"empty parameter", false, true, {"-appdir="}, TCardRootFrom::CurrentDir},
        {"no card anywhere", false, false, {"-debug"}, TCardRootFrom::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh folders for each row, so a czech folder made for one row cannot make a later row
        // find a card.
        TempDir e, w;
        if (c.exeCard) MakeCard(e);
        if (c.cwdCard) MakeCard(w);
        std::vector<std::string> params{e.dir() + "TarvikSet"};
        for (std::string p : c.params) {
            if (const auto at = p.find("%G"); at != std::string::npos)
                p.replace(at, 2, given.dir());
            params.push_back(p);
        }
        const TCardRoot root = FindCardRoot(FrameParams(params), e.dir(), w.dir());
        EXPECT_EQ(root.from, c.from);
        // With no card found the returned folder is empty; every other source returns its folder
        // with the trailing separator, as dir() gives it.
        const std::string expected = c.from == TCardRootFrom::Parameter    ? given.dir()
                                     : c.from == TCardRootFrom::Executable ? e.dir()
                                     : c.from == TCardRootFrom::CurrentDir ? w.dir()
                                                                           : std::string();
        EXPECT_EQ(root.dir, expected);
    }
}

// The test checks three things: ".." is collapsed, a trailing separator is added, and a relative
// name is resolved against the current folder rather than the program's folder.
TEST_F(CardRootTest, GivenFolderIsNormalisedAndTakenFromTheCurrentFolder) {
    EXPECT_EQ(Find({"-appdir=/card/x/../root"}).dir, "/card/root/");
    EXPECT_EQ(Find({"/APPDIR:/card/"}).dir, "/card/");
    EXPECT_EQ(Find({"-appdir=karta"}).dir, cwd.dir() + "karta/");
    // Only looked at: a folder that does not exist is still the given one, and is not created.
    EXPECT_EQ(Find({"-appdir=karta"}).from, TCardRootFrom::Parameter);
    EXPECT_FALSE(DirectoryExists(cwd.dir() + "karta"));
}

// The no-card text must name the parameter, both folders searched and the czech subfolder, so the
// user knows where to look and how to point elsewhere. CardRootForDisplay drops the trailing
// separator, except for the bare root.
TEST_F(CardRootTest, MessagesSayWhatIsWrongAndWhatToDo) {
    const TCardRoot none = Find({});
    const std::string text = NoCardRootMessage(none);
    EXPECT_THAT(text, HasSubstr("-appdir="));
    EXPECT_THAT(text, HasSubstr(exe.dir()));
    EXPECT_THAT(text, HasSubstr(cwd.dir()));
    EXPECT_THAT(text, HasSubstr("czech"));
    EXPECT_THAT(MissingCardRootMessage("/nikde/"), HasSubstr("/nikde/ neexistuje"));
    EXPECT_THAT(MissingCardRootMessage("/nikde/"), HasSubstr("-appdir="));
    EXPECT_EQ(EmptyCardMessage("/media/karta/"),
              "Ve složce /media/karta není složka czech, karta je prázdná.\n"
              "Uložením nastavení se karta v této složce vytvoří.");
    EXPECT_EQ(CardRootForDisplay("/media/karta/"), "/media/karta");
    EXPECT_EQ(CardRootForDisplay("/"), "/");
}

// The window's start with scripted dialogs.
class ChooseCardRootTest : public CardRootTest {
  protected:
    // dialogs is declared before scope, so it is built before it is registered and is destroyed
    // after the registration ends.
    ChooseCardRootTest() : scope(dialogs) {}
    TScriptedDialogs dialogs;
    TScopedDialogService scope;
};

TEST_F(ChooseCardRootTest, FoundRootIsTakenWithoutAsking) {
    MakeCard(cwd);
    const auto root = ChooseCardRoot(Find({}));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->dir, cwd.dir());
    EXPECT_TRUE(dialogs.Calls().empty());
}

// Without a card the user is asked once, starting in the current folder. The answer is given
// without a trailing separator and comes back with one.
TEST_F(ChooseCardRootTest, NoCardAsksForTheFolder) {
    dialogs.QueueFolder(given.path().string());
    const auto root = ChooseCardRoot(Find({}));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->from, TCardRootFrom::Chosen);
    EXPECT_EQ(root->dir, given.dir());
    const auto asked = dialogs.CallsOf(TDialogCallKind::SelectFolder);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Vyberte kořenovou složku karty");
    EXPECT_EQ(asked[0].valueIn, cwd.dir());

    // An empty chosen folder is told about once; nothing is created there.
    NoteEmptyCard(root->dir);
    const auto infos = dialogs.CallsOf(TDialogCallKind::Info);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].msg, EmptyCardMessage(given.dir()));
    EXPECT_TRUE(std::filesystem::is_empty(given.path()));
    // Once czech exists, a second call adds no Info message.
    MakeCard(given);
    NoteEmptyCard(root->dir);
    EXPECT_EQ(dialogs.CallsOf(TDialogCallKind::Info).size(), 1u);
}

TEST_F(ChooseCardRootTest, CancelledChoiceEndsQuietly) {
    // An empty answer from the folder dialog counts as a cancelled choice: ChooseCardRoot yields
    // nothing and shows no error.
    dialogs.QueueFolder("");
    EXPECT_FALSE(ChooseCardRoot(Find({})));
    EXPECT_EQ(dialogs.Calls().size(), 1u);  // the choice only, no message
}

// An -appdir folder that does not exist ends the start with one error. The user is not offered the
// folder dialog instead, and the folder is not created. The message carries the path with the
// separator added.
TEST_F(ChooseCardRootTest, GivenFolderThatDoesNotExistIsAnError) {
    EXPECT_FALSE(ChooseCardRoot(Find({"-appdir=" + cwd.dir() + "nikde"})));
    const auto errors = dialogs.CallsOf(TDialogCallKind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].msg, MissingCardRootMessage(cwd.dir() + "nikde/"));
    EXPECT_TRUE(dialogs.CallsOf(TDialogCallKind::SelectFolder).empty());
    EXPECT_FALSE(DirectoryExists(cwd.dir() + "nikde"));
}

}  // namespace
}  // namespace tarvik::test
