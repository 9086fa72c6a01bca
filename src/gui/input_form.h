#pragma once
// The input form of the dialog service: a prompt, one edit and OK / "&Zrušit".
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tarvik {

// A form that gives the focus to one control when it is shown.
class TFormFocus : public QDialog {
    Q_OBJECT
  public:
    explicit TFormFocus(QWidget* parent = nullptr) : QDialog(parent) {}
    QWidget* FocusControlOnShowLink = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
};

class TInputFormZq : public TFormFocus {
    Q_OBJECT
  public:
    TInputFormZq(QWidget* parent, const QString& caption, const QString& prompt,
                 const QString& value, bool masked);

    QLabel* Prompt = nullptr;
    QLineEdit* Edit = nullptr;
    QPushButton* OK = nullptr;
    QPushButton* Cancel = nullptr;
};

inline constexpr int kInputMaxLength = 255;

// Shows the form; on OK value takes the entry and the result is true.
bool RunInputForm(const QString& caption, const QString& prompt, QString& value, bool masked);

}  // namespace tarvik
