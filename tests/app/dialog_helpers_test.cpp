/*
 * Checks the helpers the dialogs rely on. They turn a list of file extensions into filter entries
 * and filter text, convert HTML-style breaks and line endings, choose a dialog title and match an
 * option in a comma list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dialog_helpers.h"
#include "platform/program_path.h"

namespace tarvik::test {
namespace {

// Flattens each filter entry to one "description (mask)" string, so a whole filter compares as a
// list.
std::vector<std::string> FilterLines(std::string_view extensions) {
    std::vector<std::string> lines;
    for (const auto& e : BuildFileFilter(extensions)) {
        lines.push_back(e.description + " (" + e.mask + ")");
    }
    return lines;
}

// Several extensions get a combined entry first. p12 and pfx also get a pair entry and their own
// descriptions, an unknown extension gets the generic file entry, and the all-files entry ends
// every list here.
TEST(FileFilter, EntriesForTheProgramsChoices) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(FilterLines("p12;pfx"),
              (Lines{"Všechny podporované formáty (*.p12;*.pfx)",
                     "Certifikáty P12, PFX (*.p12;*.pfx)", "Certifikát typu PFX (*.pfx)",
                     "Certifikát typu P12 (*.p12)", "Všechny soubory (*.*)"}));
    EXPECT_EQ(FilterLines("uef"), (Lines{"Soubor (*.uef)", "Všechny soubory (*.*)"}));
    EXPECT_EQ(FilterLines("raw"), (Lines{"Soubor (*.raw)", "Všechny soubory (*.*)"}));
    // Dots, stars, commas and letter case are normalised first.
    EXPECT_EQ(FilterLines(" *.PFX, *.Raw "),
              (Lines{"Všechny podporované formáty (*.pfx;*.raw)", "Certifikát typu PFX (*.pfx)",
                     "Všechny soubory (*.*)"}));
    EXPECT_EQ(FilterLines("p12"), (Lines{"Certifikát typu P12 (*.p12)", "Všechny soubory (*.*)"}));
    EXPECT_EQ(FilterLines(""), (Lines{"Všechny soubory (*.*)"}));
}

TEST(FileFilter, JoinedText) {
    EXPECT_EQ(FileFilterText(BuildFileFilter("uef")),
              "Soubor (*.uef)|*.uef|Všechny soubory (*.*)|*.*");
}

// Every <br> spelling, closed or self-closing and in any case, becomes CRLF, while <b> is left as
// it is. A \n\r pair counts as two breaks, so it gives two bars.
TEST(DialogTexts, BreakForms) {
    EXPECT_EQ(BrToCrLf("a<br>b<BR>c</Br>d<br/>e<bR />f<b>g"), "a\r\nb\r\nc\r\nd\r\ne\r\nf<b>g");
    EXPECT_EQ(LineBreaksToBar("a\r\nb\rc\nd\n\re"), "a|b|c|d||e");
    EXPECT_EQ(InfoShownLogLine("a\r\nb"), "[MB:OK]a|b");
}

TEST(DialogTexts, Title) {
    EXPECT_EQ(NormaliseDialogTitle("Uložit<br>změny"), "Uložit\r\nzměny");
    EXPECT_EQ(NormaliseDialogTitle("", "Chyba..."), ExecutableFileName());
}

// Options are matched whole after trimming spaces, so 1 is not found in 12 or 21.
TEST(DialogTexts, Options) {
    EXPECT_TRUE(HasDialogOption("1", "1"));
    EXPECT_TRUE(HasDialogOption("2, 1 ", "1"));
    EXPECT_FALSE(HasDialogOption("12,21", "1"));
    EXPECT_FALSE(HasDialogOption("", "1"));
}

}  // namespace
}  // namespace tarvik::test
