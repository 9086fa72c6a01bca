// The choice beside the server address: which one the address is, the verdict's colour, and
// what choosing does to the card and the field.
#include <QComboBox>
#include <QMouseEvent>
#include <QTest>

#include "card/card_config.h"
#include "gui/server_choice.h"
#include "window_fixture.h"

namespace tarvik::test {
namespace {

class ServerChoiceTest : public WindowFixture {
  protected:
    QComboBox* Choice() { return W<QComboBox>("cbServer"); }
    // The verdict colour is read from the combo box's Button palette role.
    QColor ChoiceColour() { return Choice()->palette().color(QPalette::Button); }
};

TEST_F(ServerChoiceTest, ShowsWhichAddressItIsColouredByTheVerdict) {
    Open();
    // The colour before any address is set is the plain one; cases with an invalid QColor expect
    // it.
    const QColor plain = ChoiceColour();
    const struct {
        std::string address;
        int item;
        QColor colour;  // invalid: as the other buttons
        const char* tip;
    } cases[] = {
        {std::string(kDefaultServerAddress), TServerChoice::siProduction, {}, "OK: "},
        {std::string(kPlaygroundServerAddress),
         TServerChoice::siPlayground,
         {255, 220, 120},
         "VAROVÁNÍ: "},
        {"https://127.0.0.1:8443/eet", TServerChoice::siOther, {255, 128, 128}, "CHYBA: "},
        {"https://eet.example.cz/eet", TServerChoice::siOther, {255, 220, 120}, "VAROVÁNÍ: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // The config is changed through the session rather than the widget; the choice and colour
        // still follow, so the window reacts to config changes from any source.
        session->Edit([&](CardConfig& config) { config.ServerAddress = c.address; });
        EXPECT_EQ(Choice()->currentIndex(), c.item);
        EXPECT_EQ(ChoiceColour(), c.colour.isValid() ? c.colour : plain);
        EXPECT_TRUE(Choice()->toolTip().startsWith(QString::fromUtf8(c.tip)))
            << Choice()->toolTip().toStdString();
    }
}

TEST_F(ServerChoiceTest, ChoosingAServerSetsTheAddressAndJinaAdresaOpensTheField) {
    Open();
    auto* field = W<QLineEdit>("edtEETServer");
    ASSERT_FALSE(field->isEnabled());
    // Emitting activated stands for a user's pick: choosing a known server writes its address and
    // leaves the field locked.
    Choice()->activated(TServerChoice::siPlayground);
    EXPECT_EQ(session->Config().ServerAddress, kPlaygroundServerAddress);
    EXPECT_EQ(field->text().toStdString(), kPlaygroundServerAddress);
    EXPECT_TRUE(session->SomeChanged());
    EXPECT_FALSE(field->isEnabled());

    // setCurrentIndex alone does not emit activated, so the signal is emitted here as a pick from
    // the list would.
    Choice()->setCurrentIndex(TServerChoice::siOther);
    Choice()->activated(TServerChoice::siOther);
    EXPECT_TRUE(field->isEnabled());
    EXPECT_EQ(window->focusWidget(), field);
    // The cursor is placed at the end of the kept address, so typing goes on from there.
    EXPECT_EQ(field->cursorPosition(), field->text().size());
    // What is typed there is the address the card gets and the test uses.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("https://eet.example.cz/eet"));
    EXPECT_EQ(session->Config().ServerAddress, "https://eet.example.cz/eet");
    EXPECT_EQ(Choice()->currentIndex(), TServerChoice::siOther);
}

TEST_F(ServerChoiceTest, DoubleClickUnlocksTheFieldWithTheCursorInIt) {
    Open();
    auto* field = W<QLineEdit>("edtEETServer");
    auto* group = W<QWidget>("grpEET");
    // The double click goes to the group at the field's own position, mapped into group
    // coordinates, because a disabled field receives no mouse events itself.
    const QPoint inField = field->mapTo(group, field->rect().center());
    QTest::mouseDClick(group, Qt::LeftButton, {}, inField);
    EXPECT_TRUE(field->isEnabled());
    EXPECT_EQ(window->focusWidget(), field);
}

}  // namespace
}  // namespace tarvik::test
