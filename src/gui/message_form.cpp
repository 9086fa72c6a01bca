/*
 * Builds the modal message box and its time-out countdown. The text is cut, wrapped and joined
 * with CR LF, then shown with LF line ends in a label whose size comes from font measurements,
 * beside an icon for the kind and a row of buttons taken from kDialogButtons in enum order. The
 * constructor picks the Enter and Escape buttons from the shown set and stores Enter's index in
 * DefaultButtonLink. ShowModalTimeout uses that link to find the countdown target, rewrites its
 * caption every 100 ms and closes the form with the target's result when the time is up. Ctrl+C
 * copies a framed text of caption, message and button captions.
 */
#include "gui/message_form.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <exception>

#include "platform/clock.h"

namespace tarvik {

// Indexed by TDialogButton value, so the rows keep the enum's order; Help's result is mrNone, so
// its button gets no click handler and does not close the form.
const std::array<TDialogButtonInfo, kDialogButtonCount> kDialogButtons{{
    {"Yes", "&Ano", mrYes},
    {"No", "&Ne", mrNo},
    {"OK", "&OK", mrOk},
    {"Cancel", "&Zrušit", mrCancel},
    {"Abort", "$Přerušit", mrAbort},
    {"Retry", "Opa&kovat", mrRetry},
    {"Ignore", "&Ignorovat", mrIgnore},
    {"All", "&Vše", mrAll},
    {"NoToAll", "N&e vše", mrNoToAll},
    {"YesToAll", "An&o vše", mrYesToAll},
    {"Help", "Nápo&věda", mrNone},
    {"Close", "Zavří&t", mrClose},
}};

namespace {

constexpr int kMaxMessageChars = 1000;
constexpr int kWrapColumn = 150;
const QString kCrLf = QStringLiteral("\r\n");

QString FromView(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

bool Shown(TDialogButtons set, TDialogButton b) {
    return (set & ButtonBit(b)) != 0;
}

// Breaks after the last space or tab that keeps the line within the column; a line without
// such a place breaks at the first one after it, a line without any stays whole.
QStringList WrapLine(QString line) {
    QStringList out;
    // Example: a 200-character line with a space at index 100 becomes a 101-character piece ending
    // in that space and a 99-character rest.
    auto isBreak = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (line.size() > kWrapColumn) {
        qsizetype at = -1;
        // Starting at index 149 keeps the piece up to and including the break within 150
        // characters.
        for (qsizetype i = kWrapColumn - 1; i >= 0; --i) {
            if (isBreak(line[i])) {
                at = i;
                break;
            }
        }
        if (at < 0) {
            // This fallback makes the piece longer than the column.
            for (qsizetype i = kWrapColumn; i < line.size(); ++i) {
                if (isBreak(line[i])) {
                    at = i;
                    break;
                }
            }
        }
        // A break at the very end would leave an empty trailing line, so such a line stays whole.
        if (at < 0 || at == line.size() - 1) break;
        out << line.left(at + 1);
        line = line.mid(at + 1);
    }
    out << line;
    return out;
}

// Labels want LF; text_ keeps CR LF for the clipboard copy.
QString DisplayText(const QString& text) {
    QString s = text;
    s.replace(kCrLf, QStringLiteral("\n"));
    return s;
}

QIcon KindIcon(TDialogKind kind) {
    QStyle* style = QApplication::style();
    switch (kind) {
        case dkWarning:
            return style->standardIcon(QStyle::SP_MessageBoxWarning);
        case dkError:
            return style->standardIcon(QStyle::SP_MessageBoxCritical);
        case dkInformation:
            return style->standardIcon(QStyle::SP_MessageBoxInformation);
        case dkConfirmation:
            return style->standardIcon(QStyle::SP_MessageBoxQuestion);
        case dkCustom:
            break;
    }
    return {};
}

// Example: 1500 ms gives " [1,5]".
QString CountdownText(qint64 remainingMs) {
    // The program's Czech number format: "," as the decimal separator.
    return QStringLiteral(" [%1]").arg(
        QString::number(static_cast<double>(remainingMs) / 1000.0, 'f', 1).replace(u'.', u','));
}

}  // namespace

QString DialogKindCaption(TDialogKind kind) {
    switch (kind) {
        case dkWarning:
            return QStringLiteral("Varování");
        case dkError:
            return QStringLiteral("Chyba");
        case dkInformation:
            return QStringLiteral("Informace");
        case dkConfirmation:
            return QStringLiteral("Potvrzení");
        case dkCustom:
            break;
    }
    return QApplication::applicationDisplayName();
}

// The cut comes before the split, so line-end characters count toward the 1000. The loop runs to
// cut.size() inclusive so that the last line, with no line end, is flushed. CR LF counts as one
// break, and a lone CR or LF is a break too; "a\n" yields "a" plus an empty line, "a\r\n".
QString PrepareMessageText(const QString& text) {
    const QString cut = text.left(kMaxMessageChars);
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= cut.size(); ++i) {
        if (i == cut.size() || cut[i] == u'\r' || cut[i] == u'\n') {
            lines << WrapLine(cut.mid(start, i - start));
            if (i < cut.size() && cut[i] == u'\r' && i + 1 < cut.size() && cut[i + 1] == u'\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    return lines.join(kCrLf);
}

// When neither preferred button is shown, OK and then Yes follow, and dbCancel last even if it is
// not shown. For example, only Abort and Retry give dbCancel, which has no button, so the form
// sets no default.
TDialogButton PickDefaultButton(TDialogButtons shown, bool negativeDefault) {
    if (negativeDefault) {
        if (Shown(shown, dbCancel)) return dbCancel;
        if (Shown(shown, dbNo)) return dbNo;
    } else {
        if (Shown(shown, dbOK)) return dbOK;
        if (Shown(shown, dbYes)) return dbYes;
    }
    if (Shown(shown, dbOK)) return dbOK;
    if (Shown(shown, dbYes)) return dbYes;
    return dbCancel;
}

// Falls back to OK even when OK is not shown, so Escape then answers mrOk.
TDialogButton PickCancelButton(TDialogButtons shown) {
    if (Shown(shown, dbCancel)) return dbCancel;
    if (Shown(shown, dbNo)) return dbNo;
    return dbOK;
}

TFormTimeout::TFormTimeout(QWidget* parent) : QDialog(parent) {}

// Escape and the close box end with the stored escape result instead of QDialog's rejected code.
void TFormTimeout::reject() {
    done(escapeResult_);
}

// The names are tried in order: the linked button's first, then Cancel, OK and YES. Each is
// compared case-insensitively with every child's objectName, and the first name that matches wins.
QWidget* TFormTimeout::FindCountdownTarget() const {
    QStringList names;
    if (DefaultButtonLink >= 0 && DefaultButtonLink < kDialogButtonCount) {
        names << FromView(kDialogButtons[static_cast<size_t>(DefaultButtonLink)].Name);
    }
    names << QStringLiteral("Cancel") << QStringLiteral("OK") << QStringLiteral("YES");
    const auto children = findChildren<QWidget*>();
    for (const QString& name : names) {
        for (QWidget* w : children) {
            if (w->objectName().compare(name, Qt::CaseInsensitive) == 0) return w;
        }
    }
    return nullptr;
}

int TFormTimeout::ShowModalTimeout(int timeoutMs) {
    if (timeoutMs <= 0) return exec();
    // As a toolkit modal form: one already shown cannot be made modal.
    if (isVisible() || !isEnabled()) return mrNone;
    timeoutMs_ = timeoutMs;
    // The original caption is kept so that each tick rebuilds the text from it instead of
    // appending; without a button target, the window title carries the countdown.
    target_ = FindCountdownTarget();
    auto* button = qobject_cast<QPushButton*>(target_);
    targetCaption_ = button ? button->text() : windowTitle();
    startTick_ = TickCountMs();
    timer_ = new QTimer(this);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &TFormTimeout::CountdownTick);
    // One tick at once, so the countdown shows before the first 100 ms interval.
    CountdownTick();
    timer_->start();
    const int result = exec();
    timer_->stop();
    // Each call builds its own timer; it goes once exec returns.
    timer_->deleteLater();
    timer_ = nullptr;
    return result;
}

void TFormTimeout::CountdownTick() {
    auto* button = qobject_cast<QPushButton*>(target_);
    // Measured from the start tick, not by counting ticks, so late timer events do not stretch the
    // time-out. Example: 5000 ms with 1200 elapsed gives " [3,8]".
    const qint64 remaining = startTick_ + timeoutMs_ - TickCountMs();
    if (remaining > 0) {
        const QString caption = targetCaption_ + CountdownText(remaining);
        if (button) {
            button->setText(caption);
        } else {
            setWindowTitle(caption);
        }
        return;
    }
    timer_->stop();
    if (button) {
        // The caption is restored before the form closes.
        button->setText(targetCaption_);
    } else {
        setWindowTitle(targetCaption_);
    }
    int result = mrCancel;
    // A button with no name in the table leaves the answer mrCancel.
    if (button) {
        for (const auto& info : kDialogButtons) {
            if (button->objectName() == FromView(info.Name)) result = info.Result;
        }
    }
    done(result);
}

TMessageFormZq::TMessageFormZq(QWidget* parent, const QString& text, TDialogKind kind,
                               TDialogButtons buttons, bool negativeDefault, const QString& title,
                               const QString& fontName, int fontSize, bool withTimeout)
    : TFormTimeout(parent), text_(PrepareMessageText(text)) {
    // Title bar with a close box only, with no minimize or maximize.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    QFont font = QApplication::font("QMessageBox");
    if (!fontName.isEmpty()) font.setFamily(fontName);
    if (fontSize > 0) font.setPointSize(fontSize);
    setFont(font);
    setWindowTitle(title.isEmpty() ? DialogKindCaption(kind) : title);

    const QFontMetrics fm(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Dialog units: hu is a quarter of the average letter width and vu an eighth of the line
    // height. h() and v() round to the nearest pixel; if the 52 letters measure 364 px, hu is 1.75
    // and h(8) is 14.
    const double hu = fm.horizontalAdvance(letters) / 52.0 / 4.0;
    const double vu = fm.height() / 8.0;
    auto h = [hu](double n) { return static_cast<int>(n * hu + 0.5); };
    auto v = [vu](double n) { return static_cast<int>(n * vu + 0.5); };

    const TDialogButton def = PickDefaultButton(buttons, negativeDefault);
    DefaultButtonLink = def;
    // Escape's answer comes from the table row of the picked cancel button.
    escapeResult_ = kDialogButtons[PickCancelButton(buttons)].Result;

    const QScreen* screen = parent ? parent->screen() : QApplication::primaryScreen();
    // Text wraps at half the available screen width, 640 px without a screen; the height of 1 <<
    // 20 leaves it unbounded.
    const int halfScreen = screen ? screen->availableGeometry().width() / 2 : 640;
    const QString shown = DisplayText(text_);
    const QRect textRect = fm.boundingRect(QRect(0, 0, halfScreen, 1 << 20),
                                           Qt::TextWordWrap | Qt::TextExpandTabs, shown);

    const int marginX = h(8);
    const int marginY = v(8);
    int textLeft = marginX;
    int textHeight = textRect.height();
    const QIcon icon = KindIcon(kind);
    if (!icon.isNull()) {
        auto* iconLabel = new QLabel(this);
        iconLabel->setObjectName(QStringLiteral("Image"));
        iconLabel->setPixmap(icon.pixmap(32, 32));
        iconLabel->setGeometry(marginX, marginY, 32, 32);
        textLeft += 32 + h(10);
        // The text area is at least as tall as the 32-pixel icon.
        textHeight = std::max(textHeight, 32);
    }
    Message = new QLabel(this);
    Message->setObjectName(QStringLiteral("Message"));
    Message->setTextFormat(Qt::PlainText);
    Message->setWordWrap(true);
    Message->setText(shown);
    Message->setTextInteractionFlags(Qt::NoTextInteraction);
    Message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Message->setGeometry(textLeft, marginY, textRect.width() + 2, textHeight);

    int buttonWidth = h(50);
    int buttonHeight = v(14);
    int rowWidth = 0;
    int count = 0;
    for (int i = 0; i < kDialogButtonCount; ++i) {
        if (!Shown(buttons, static_cast<TDialogButton>(i))) continue;
        const auto& info = kDialogButtons[static_cast<size_t>(i)];
        auto* b = new QPushButton(FromView(info.Caption), this);
        b->setObjectName(FromView(info.Name));
        b->setAutoDefault(true);
        buttons_[static_cast<size_t>(i)] = b;
        QString plain = b->text();
        plain.remove(u'&');
        // All buttons share one width: the widest of 50 dialog units, caption text plus 8, and
        // each size hint.
        buttonWidth =
            std::max({buttonWidth, fm.horizontalAdvance(plain) + 8, b->sizeHint().width()});
        buttonHeight = std::max(buttonHeight, b->sizeHint().height());
        const TModalResult result = info.Result;
        // Help answers mrNone and so gets no handler.
        if (result != mrNone)
            connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        ++count;
    }
    const int defaultExtra =
        withTimeout ? fm.horizontalAdvance(CountdownText(0)) + fm.horizontalAdvance(u'0') : 0;
    const int gap = h(4);
    rowWidth = count * buttonWidth + std::max(0, count - 1) * gap + defaultExtra;
    const int contentWidth = std::max(rowWidth, textLeft - marginX + Message->width());
    const int formWidth = contentWidth + 2 * marginX;
    const int buttonTop = marginY + textHeight + v(10);
    // The button row is centred in the form.
    int x = (formWidth - rowWidth) / 2;
    for (QPushButton* b : buttons_) {
        if (!b) continue;
        const int w = buttonWidth + (b == buttons_[static_cast<size_t>(def)] ? defaultExtra : 0);
        b->setGeometry(x, buttonTop, w, buttonHeight);
        x += w + gap;
    }
    // def can name a button that is not shown, so the slot may be null.
    if (QPushButton* b = buttons_[static_cast<size_t>(def)]) {
        b->setDefault(true);
        b->setFocus();
    }
    setFixedSize(formWidth, buttonTop + buttonHeight + marginY);
}

QString DialogClipboardText(const QString& caption, const QString& text,
                            const QStringList& buttonCaptions) {
    // 27 dashes; each caption is followed by three spaces, the last one included.
    const QString sep(27, u'-');
    QString captions;
    for (QString c : buttonCaptions) {
        c.remove(u'&');
        captions += c + QStringLiteral("   ");
    }
    return sep + kCrLf + caption + kCrLf + sep + kCrLf + text + kCrLf + sep + kCrLf + captions +
           kCrLf + sep + kCrLf;
}

QString TMessageFormZq::ClipboardText() const {
    QStringList captions;
    // Captions are collected in enum order, as the buttons were laid out.
    for (QPushButton* b : buttons_) {
        if (b) captions << b->text();
    }
    return DialogClipboardText(windowTitle(), text_, captions);
}

void TMessageFormZq::keyPressEvent(QKeyEvent* event) {
    // Handled before the base class, which would otherwise receive the key.
    if (event->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(ClipboardText());
        event->accept();
        return;
    }
    TFormTimeout::keyPressEvent(event);
}

int ShowMessageForm(const QString& text, TDialogKind kind, TDialogButtons buttons,
                    bool negativeDefault, const QString& title, const QString& fontName,
                    int fontSize, int timeoutMs) {
    try {
        // The parent is the active window, which may be none; exceptions thrown while building or
        // showing the form answer mrNone.
        TMessageFormZq form(QApplication::activeWindow(), text, kind, buttons, negativeDefault,
                            title, fontName, fontSize, timeoutMs > 0);
        return form.ShowModalTimeout(timeoutMs);
    } catch (const std::exception&) {
        return mrNone;
    }
}

}  // namespace tarvik
