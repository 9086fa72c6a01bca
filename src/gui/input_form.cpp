/*
 * The one-line input dialog of the dialog service: a prompt, an edit that can be masked, and OK /
 * "&Zrušit". Its controls are placed by hand in units derived from the message-box font, so the
 * layout scales with that font. `TFormFocus` hands the focus to the edit each time the form is
 * shown. `RunInputForm` shows the form over the active window and writes back the text only when
 * OK is pressed.
 */
#include "gui/input_form.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "gui/masked_edit.h"

namespace tarvik {

void TFormFocus::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The focus is set after the base class's show handling, so the linked control ends up with
    // it.
    if (FocusControlOnShowLink) FocusControlOnShowLink->setFocus();
}

TInputFormZq::TInputFormZq(QWidget* parent, const QString& caption, const QString& prompt,
                           const QString& value, bool masked)
    : TFormFocus(parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    setFont(QApplication::font("QMessageBox"));
    setWindowTitle(caption);

    const QFontMetrics fm(font());
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // A horizontal unit is a quarter of the average letter width, and a vertical unit is an eighth
    // of the line height. Example: if the 52 letters measure 364 px, hu is 1.75 and `h(164)` is
    // 287. A 16 px line gives vu 2 and `v(8)` is 16.
    const double hu = fm.horizontalAdvance(letters) / 52.0 / 4.0;
    const double vu = fm.height() / 8.0;
    auto h = [hu](double n) { return static_cast<int>(n * hu + 0.5); };
    auto v = [vu](double n) { return static_cast<int>(n * vu + 0.5); };

    Prompt = new QLabel(this);
    Prompt->setObjectName(QStringLiteral("Prompt"));
    Prompt->setTextFormat(Qt::PlainText);
    Prompt->setWordWrap(true);
    Prompt->setText(prompt);
    const QRect promptRect =
        fm.boundingRect(QRect(0, 0, h(164), 1 << 20), Qt::TextWordWrap, prompt);
    Prompt->setGeometry(h(8), v(8), h(164), std::max(promptRect.height(), fm.height()));

    Edit = new QLineEdit(this);
    Edit->setObjectName(QStringLiteral("Edit"));
    Edit->setMaxLength(kInputMaxLength);
    Edit->setText(value);
    Edit->selectAll();
    if (masked) SetMasked(Edit, true);
    // `bottom() + 1` is the first pixel below the prompt; the edit starts 5 pixels lower.
    const int editTop = Prompt->geometry().bottom() + 1 + 5;
    Edit->setGeometry(h(8), editTop, h(164), Edit->sizeHint().height());
    FocusControlOnShowLink = Edit;

    OK = new QPushButton(QStringLiteral("OK"), this);
    OK->setObjectName(QStringLiteral("OK"));
    Cancel = new QPushButton(QStringLiteral("&Zrušit"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    const int buttonTop = Edit->geometry().bottom() + 1 + 15;
    const int buttonWidth = std::max({h(50), OK->sizeHint().width(), Cancel->sizeHint().width()});
    const int buttonHeight =
        std::max({v(14), OK->sizeHint().height(), Cancel->sizeHint().height()});
    // Both buttons keep their places unless a large font makes them wider than the gap.
    const int cancelLeft = std::max(h(92), h(38) + buttonWidth + h(4));
    OK->setGeometry(h(38), buttonTop, buttonWidth, buttonHeight);
    Cancel->setGeometry(cancelLeft, buttonTop, buttonWidth, buttonHeight);
    OK->setDefault(true);
    connect(OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The form is never narrower than `h(180)`; it widens when Cancel's right edge plus a margin
    // is further out.
    const int width = std::max(h(180), cancelLeft + buttonWidth + h(8));
    setFixedSize(width, buttonTop + buttonHeight + 13);
}

bool RunInputForm(const QString& caption, const QString& prompt, QString& value, bool masked) {
    TInputFormZq form(QApplication::activeWindow(), caption, prompt, value, masked);
    if (form.exec() != QDialog::Accepted) return false;
    // `value` stays as it was unless the form was accepted.
    value = form.Edit->text();
    return true;
}

}  // namespace tarvik
