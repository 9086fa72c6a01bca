/*
 * Carries the dialog service with Qt widgets: information, Yes/No, OK/Cancel and error boxes, a
 * text input and file and folder choosers. Each message call passes its text through BrToCrLf,
 * logs what was shown and answered, and reads the '#'-separated display options through
 * ParseDisplayOptions before calling ShowMessageForm. The registration installs the service and a
 * beep as the dialog sound for its own lifetime.
 */
#include "gui/window_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>
#include <algorithm>

#include "app/error_texts.h"
#include "app/folders.h"
#include "app/last_folders.h"
#include "gui/czech_qt.h"
#include "gui/input_form.h"
#include "gui/message_form.h"

namespace tarvik {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Splits at every '#', keeping empty fields: "a##b" gives "a", "", "b", and an empty text gives
// one empty field.
std::vector<std::string> SplitHash(std::string_view text) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t at = text.find('#', start);
        fields.emplace_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return fields;
}

// Text that is not a whole number after trimming, such as "12px", counts as 0.
int ToInt(const std::string& field) {
    bool ok = false;
    const int value = QString::fromStdString(field).trimmed().toInt(&ok);
    return ok ? value : 0;
}

// The flag handed to the form is true when aDefault is false or the options ask for a negative
// default.
int Show(const std::string& text, TDialogKind kind, TDialogButtons buttons, bool aDefault,
         const std::string& title, const std::string& aMsgData,
         const std::string& aDisplayOptions) {
    const TDisplayOptions options = ParseDisplayOptions(aDisplayOptions);
    return ShowMessageForm(Q(text), kind, buttons, !aDefault || options.NegativeDefault, Q(title),
                           Q(aMsgData), options.FontSize, options.TimeoutMs);
}

}  // namespace

// Field 0 is skipped. Field 1 is the font size and field 2 the timeout in milliseconds, both
// clamped to 0 or more. Field 3 sets NegativeDefault when HasDialogOption finds "1" in it. For
// example, "x#14#-5" gives FontSize 14 and TimeoutMs 0, and missing fields keep their defaults.
TDisplayOptions ParseDisplayOptions(std::string_view aDisplayOptions) {
    TDisplayOptions options;
    const std::vector<std::string> fields = SplitHash(aDisplayOptions);
    if (fields.size() > 1) options.FontSize = std::max(0, ToInt(fields[1]));
    if (fields.size() > 2) options.TimeoutMs = std::max(0, ToInt(fields[2]));
    if (fields.size() > 3) options.NegativeDefault = HasDialogOption(fields[3], "1");
    return options;
}

// Each entry becomes "description (patterns)", its ';'-separated mask split with empty parts
// dropped and "*.*" turned into "*", and entries are joined with ";;". For example, {"Data",
// "*.txt;*.*"} gives "Data (*.txt *)".
QString ToQtFileFilter(const std::vector<TFileFilterEntry>& entries) {
    QStringList filters;
    for (const TFileFilterEntry& entry : entries) {
        QStringList patterns = Q(entry.mask).split(u';', Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            p = p.trimmed();
            if (p == QStringLiteral("*.*")) p = QStringLiteral("*");
        }
        filters << Q(entry.description) + QStringLiteral(" (") + patterns.join(u' ') +
                       QStringLiteral(")");
    }
    return filters.join(QStringLiteral(";;"));
}

void TZqWinMessages::zqMsgInfoObj(std::string_view /*sender*/, const std::string& aMsg,
                                  const std::string& aTitle, const std::string& aMsgData,
                                  const std::string& aDisplayOptions) {
    // "Info..." is the fallback title handed to NormaliseDialogTitle, and the text is logged
    // before the box opens.
    const std::string title = NormaliseDialogTitle(aTitle, "Info...");
    const std::string text = BrToCrLf(aMsg);
    LogInfoShown(text);
    Show(text, dkInformation, ButtonBit(dbOK), true, title, aMsgData, aDisplayOptions);
}

bool TZqWinMessages::zqMsgBoxYNObj(std::string_view /*sender*/, const std::string& aMsg,
                                   bool aDefault, const std::string& aTitle,
                                   const std::string& aMsgData,
                                   const std::string& aDisplayOptions) {
    const std::string text = BrToCrLf(aMsg);
    // Any result other than mrYes answers false; the answer is logged after the box closes.
    const bool answer = Show(text, dkConfirmation, ButtonBit(dbYes) | ButtonBit(dbNo), aDefault,
                             NormaliseDialogTitle(aTitle), aMsgData, aDisplayOptions) == mrYes;
    LogYNShown(text, answer);
    return answer;
}

bool TZqWinMessages::zqMsgBoxOCObj(std::string_view /*sender*/, const std::string& aMsg,
                                   bool aDefault, const std::string& aTitle,
                                   const std::string& aMsgData,
                                   const std::string& aDisplayOptions) {
    const std::string text = BrToCrLf(aMsg);
    // Only mrOk answers true.
    const bool answer = Show(text, dkConfirmation, ButtonBit(dbOK) | ButtonBit(dbCancel), aDefault,
                             NormaliseDialogTitle(aTitle), aMsgData, aDisplayOptions) == mrOk;
    LogOCShown(text, answer);
    return answer;
}

bool TZqWinMessages::zqMsgBoxYNErrObj(std::string_view /*sender*/, const std::string& aMsg,
                                      bool aDefault, const std::string& aTitle,
                                      const std::string& aMsgData,
                                      const std::string& aDisplayOptions) {
    const std::string text = BrToCrLf(aMsg);
    // The same Yes/No question as zqMsgBoxYNObj, shown as an error box.
    const bool answer = Show(text, dkError, ButtonBit(dbYes) | ButtonBit(dbNo), aDefault,
                             NormaliseDialogTitle(aTitle), aMsgData, aDisplayOptions) == mrYes;
    LogYNErrShown(text, answer);
    return answer;
}

void TZqWinMessages::zqMsgErrorObj(std::string_view /*sender*/, std::int32_t ErrCode,
                                   const std::string& aMsg, const std::string& aTitle,
                                   bool /*prnerror*/, bool fGetStrFromErr) {
    // With fGetStrFromErr the text is built from ErrCode and aMsg; otherwise aMsg is shown as it
    // is. The options are empty, so ParseDisplayOptions keeps every default.
    const std::string text = BrToCrLf(fGetStrFromErr ? BuildErrorText(ErrCode, aMsg) : aMsg);
    LogErrorShown(ErrCode, text);
    Show(text, dkError, ButtonBit(dbOK), true, NormaliseDialogTitle(aTitle, "Chyba..."), {}, {});
}

bool TZqWinMessages::zqInputQueryExObj(std::string_view /*sender*/, const std::string& ACaption,
                                       const std::string& APrompt, std::string& Value,
                                       const std::string& fOptions) {
    LogInputBefore(APrompt);
    QString value = Q(Value);
    bool ok = false;
    // An exception from the form counts as cancelling, and Value then keeps what the caller passed
    // in.
    try {
        ok = RunInputForm(Q(ACaption), Q(APrompt), value, HasDialogOption(fOptions, "1"));
    } catch (const std::exception&) {
        ok = false;
    }
    if (ok) Value = value.toStdString();
    LogInputAfter(ok, Value, fOptions);
    return ok;
}

std::string TZqWinMessages::zqSelectFileObj(std::string_view /*sender*/,
                                            const std::string& extensions, const std::string& title,
                                            const std::string& initialFile, bool mustExist,
                                            bool multiple) {
    // Opens over the active window in the folder FileChooserFolder picks for these extensions,
    // titled "Vyber soubor:" when no title is given.
    QFileDialog dialog(
        QApplication::activeWindow(), title.empty() ? QStringLiteral("Vyber soubor:") : Q(title),
        Q(FileChooserFolder(extensions)), ToQtFileFilter(BuildFileFilter(extensions)));
    // A file that need not exist is one to be written.
    dialog.setAcceptMode(mustExist ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // Several files can be chosen only when they must exist; a file to be written is always a
    // single one.
    if (mustExist) {
        dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    } else {
        dialog.setFileMode(QFileDialog::AnyFile);
    }
    if (!initialFile.empty()) dialog.selectFile(Q(initialFile));
    SetCzechFileDialogLabels(dialog, false);
    // Cancelling gives an empty string. Otherwise the first file is remembered for these
    // extensions, and all chosen files are returned joined by CR LF, e.g. "/a/x.txt\r\n/a/y.txt".
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList files = dialog.selectedFiles();
    if (!files.isEmpty()) RememberChosenFile(extensions, files.front().toStdString());
    return files.join(QStringLiteral("\r\n")).trimmed().toStdString();
}

std::string TZqWinMessages::zqSelectFolderObj(std::string_view /*sender*/, const std::string& title,
                                              const std::string& initialDir) {
    QFileDialog dialog(QApplication::activeWindow(), Q(title), Q(initialDir));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    SetCzechFileDialogLabels(dialog, true);
    // Cancelling or choosing nothing gives an empty string; only the first selected folder is
    // returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front().toStdString();
}

TZqWinMessagesRegistration::TZqWinMessagesRegistration() {
    RegisterDialogService(&messages_);
    SetDialogSoundHook([] { QApplication::beep(); });
}

TZqWinMessagesRegistration::~TZqWinMessagesRegistration() {
    SetDialogSoundHook({});
    // The service is unregistered only if it is still this one, so a service registered later is
    // left in place.
    if (DialogService() == &messages_) RegisterDialogService(nullptr);
}

}  // namespace tarvik
