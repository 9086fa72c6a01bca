#pragma once
// The modal message form: kinds, the twelve buttons, the time-out countdown and the text rules
// (cut, wrap, clipboard copy) shared by every message dialog of the window.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <array>
#include <string_view>

class QLabel;
class QPushButton;
class QTimer;

namespace tarvik {

enum TDialogKind : int { dkWarning, dkError, dkInformation, dkConfirmation, dkCustom };

// In the order in which a dialog shows them, left to right.
enum TDialogButton : int {
    dbYes,
    dbNo,
    dbOK,
    dbCancel,
    dbAbort,
    dbRetry,
    dbIgnore,
    dbAll,
    dbNoToAll,
    dbYesToAll,
    dbHelp,
    dbClose,
};
inline constexpr int kDialogButtonCount = 12;

// Modal results; 0 means no answer yet.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
    mrAll = 12,
    mrNoToAll = 13,
    mrYesToAll = 14,
};

struct TDialogButtonInfo {
    std::string_view Name;     // the button's objectName
    std::string_view Caption;  // "&" marks the accelerator
    TModalResult Result;
};
extern const std::array<TDialogButtonInfo, kDialogButtonCount> kDialogButtons;

// A set of buttons as bits (1 << TDialogButton).
using TDialogButtons = unsigned;
constexpr TDialogButtons ButtonBit(TDialogButton b) {
    return 1u << static_cast<unsigned>(b);
}

QString DialogKindCaption(TDialogKind kind);

// The first 1000 characters; each line longer than 150 wrapped at spaces or tabs; lines joined
// by CR LF.
QString PrepareMessageText(const QString& text);

// What Ctrl+C copies from a message box: its caption, text and button captions ("&" removed),
// framed by separator lines, with CR LF line ends.
QString DialogClipboardText(const QString& caption, const QString& text,
                            const QStringList& buttonCaptions);

// Enter's button: the negative one when negativeDefault, else the positive one.
TDialogButton PickDefaultButton(TDialogButtons shown, bool negativeDefault);
// Escape's button.
TDialogButton PickCancelButton(TDialogButtons shown);

// A form that can be shown modally with a time-out; the countdown runs in the caption of the
// button named by DefaultButtonLink.
class TFormTimeout : public QDialog {
    Q_OBJECT
  public:
    explicit TFormTimeout(QWidget* parent = nullptr);

    int DefaultButtonLink = -1;  // index into kDialogButtons, -1 for none

    // Shows the form modally; with timeoutMs > 0 it answers by itself when the time is up
    // (the countdown target's result, Cancel when the target is not a button).
    int ShowModalTimeout(int timeoutMs);

  protected:
    void reject() override;
    // Escape and the window's close box answer with this result.
    int escapeResult_ = mrCancel;

  private:
    void CountdownTick();
    QWidget* FindCountdownTarget() const;

    QTimer* timer_ = nullptr;
    QWidget* target_ = nullptr;
    QString targetCaption_;
    qint64 startTick_ = 0;
    int timeoutMs_ = 0;
};

// The message box of the dialog service.
class TMessageFormZq : public TFormTimeout {
    Q_OBJECT
  public:
    // text is shown as prepared by PrepareMessageText; an empty title keeps the kind's caption.
    TMessageFormZq(QWidget* parent, const QString& text, TDialogKind kind, TDialogButtons buttons,
                   bool negativeDefault, const QString& title, const QString& fontName,
                   int fontSize, bool withTimeout);

    QLabel* Message = nullptr;
    QPushButton* Button(TDialogButton b) const { return buttons_[static_cast<size_t>(b)]; }
    // What Ctrl+C puts on the clipboard.
    QString ClipboardText() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    std::array<QPushButton*, kDialogButtonCount> buttons_{};
    QString text_;
};

// Builds and shows a message form; exceptions are swallowed and answer mrNone.
int ShowMessageForm(const QString& text, TDialogKind kind, TDialogButtons buttons,
                    bool negativeDefault, const QString& title, const QString& fontName = {},
                    int fontSize = 0, int timeoutMs = 0);

}  // namespace tarvik
