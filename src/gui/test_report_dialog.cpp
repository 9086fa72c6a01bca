/*
 * Builds the modal report of testing both taxpayers. The top is a bold, selectable summary line
 * coloured by the result, the middle a read-only text area with the report body, and the bottom a
 * single OK button that accepts the dialog.
 */
#include "gui/test_report_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvik {

TTestReportDialog::TTestReportDialog(const TTestAllReport& report, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("TestReportDialog"));
    setWindowTitle(QStringLiteral("Test EET poplatníků"));
    auto* layout = new QVBoxLayout(this);
    auto* summary = new QLabel(QString::fromStdString(report.summary), this);
    summary->setObjectName(QStringLiteral("lblSummary"));
    summary->setWordWrap(true);
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = summary->font();
    bold.setBold(true);
    summary->setFont(bold);
    QPalette palette = summary->palette();
    // Green (0, 128, 0) when every test passed, red (200, 0, 0) otherwise; only the summary's text
    // colour changes.
    palette.setColor(QPalette::WindowText, report.passed ? QColor(0, 128, 0) : QColor(200, 0, 0));
    summary->setPalette(palette);
    layout->addWidget(summary);
    auto* body = new QPlainTextEdit(this);
    body->setObjectName(QStringLiteral("txtReport"));
    body->setReadOnly(true);
    // Carriage returns are dropped and the text trimmed, so CRLF line ends become plain line ends
    // and blank lines at either end go.
    body->setPlainText(QString::fromStdString(report.body).remove(u'\r').trimmed());
    body->setMinimumSize(640, 420);
    layout->addWidget(body);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

}  // namespace tarvik
