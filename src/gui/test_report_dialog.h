#pragma once
// The report of "Otestovat oba poplatníky": a line on every taxpayer on top, each taxpayer's
// report under its name below, as long as it needs to be.
#include <QDialog>
#include <string>

namespace tarvik {

struct TTestAllReport {
    std::string summary;  // one line
    std::string body;     // each taxpayer's name and report
    bool passed = false;  // every test passed
};

class TTestReportDialog : public QDialog {
    Q_OBJECT
  public:
    TTestReportDialog(const TTestAllReport& report, QWidget* parent);
};

}  // namespace tarvik
