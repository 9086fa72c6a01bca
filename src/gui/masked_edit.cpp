/*
 * Gives masked line edits an asterisk as the password character through one shared proxy style,
 * built over the application's style, that answers only that hint itself and passes every other
 * hint on.
 */
#include "gui/masked_edit.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>

namespace tarvik {

namespace {

class TAsteriskStyle : public QProxyStyle {
  public:
    TAsteriskStyle() : QProxyStyle(QApplication::style()->name()) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// One instance per application object; it goes with the application.
QStyle* AsteriskStyle() {
    static QPointer<TAsteriskStyle> style;
    if (!style) {
        style = new TAsteriskStyle;
        style->setParent(qApp);
    }
    return style;
}

}  // namespace

void SetMasked(QLineEdit* edit, bool masked) {
    // Comparing first means repeated calls do not set the same style again; the echo mode alone
    // switches masking on and off.
    if (edit->style() != AsteriskStyle()) edit->setStyle(AsteriskStyle());
    edit->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
}

}  // namespace tarvik
