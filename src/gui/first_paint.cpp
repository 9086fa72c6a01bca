#include "gui/first_paint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace tarvik {

namespace {

// Paints of the window and its children happen in one pass that ends with the flush to the
// screen; a call queued from the window's own paint runs after that flush.
class TFirstPaintWatch : public QObject {
  public:
    TFirstPaintWatch(QWidget& window, std::function<void()> work)
        : QObject(&window), window_(window), work_(std::move(work)) {
        window.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Paint) {
            window_.removeEventFilter(this);
            QTimer::singleShot(0, &window_, std::move(work_));
            deleteLater();
        }
        return false;
    }

  private:
    QWidget& window_;
    std::function<void()> work_;
};

}  // namespace

void AfterFirstPaint(QWidget& window, std::function<void()> work) {
    new TFirstPaintWatch(window, std::move(work));
}

}  // namespace tarvik
