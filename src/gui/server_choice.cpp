/*
 * A combo box placed beside the server address offers the two known addresses and a third item for
 * any other address. ShowAddress selects the item that matches an address and colours the box and
 * sets its tooltip from CheckServerAddress's verdict. When the user picks an item, the box calls
 * onAddress with that item's stored address, or calls onOther for the third item.
 */
#include "gui/server_choice.h"

#include <QApplication>

#include "card/card_check.h"
#include "card/card_config.h"

namespace tarvik {
namespace {

using enum TCheckState;

// Builds the QString from the view's explicit length, so the view need not end in a null
// character.
QString Q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

TServerChoice::TServerChoice(QWidget* parent) : QComboBox(parent) {
    setObjectName(QStringLiteral("cbServer"));
    setAccessibleName(QStringLiteral("Volba serveru EET"));
    // Items are added in TItem order and the third carries no data. An index is therefore an enum
    // value, and siOther is recognised by position, not by data.
    addItem(QStringLiteral("produkční server"), Q(kDefaultServerAddress));
    addItem(QStringLiteral("playground (zkušební)"), Q(kPlaygroundServerAddress));
    addItem(QStringLiteral("jiná adresa"));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Only the user's choice acts; showing the model's address does not.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index == siOther) {
            if (onOther) onOther();
        } else if (onAddress) {
            onAddress(itemData(index).toString().toStdString());
        }
    });
}

void TServerChoice::ShowAddress(const std::string& address) {
    // Any address that is neither constant selects siOther, an empty one included.
    const TItem item = address == kDefaultServerAddress      ? siProduction
                       : address == kPlaygroundServerAddress ? siPlayground
                                                             : siOther;
    setCurrentIndex(item);
    const TCheckItem verdict = CheckServerAddress(address);
    // Starts from the application palette on every call, so a warning colour from an earlier
    // address is dropped once the verdict is ckOk. ckError gets red; every other state that is not
    // ok gets amber.
    QPalette colours = QApplication::palette(this);
    if (verdict.state != ckOk) {
        const QColor back =
            verdict.state == ckError ? QColor(255, 128, 128) : QColor(255, 220, 120);
        colours.setColor(QPalette::Button, back);
        colours.setColor(QPalette::Base, back);
    }
    setPalette(colours);
    setToolTip(QStringLiteral("%1: %2").arg(Q(CheckStateText(verdict.state)), Q(verdict.text)));
}

}  // namespace tarvik
