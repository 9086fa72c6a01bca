#include "gui/key_state.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace tarvik {

TKeyState::TKeyState(QObject* parent) : QObject(parent) {
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

TKeyState::~TKeyState() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

bool TKeyState::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            // A key event reaches the filter once for every object it passes; only the state
            // matters, so repeated sightings change nothing.
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool down = event->type() == QEvent::KeyPress;
            switch (key->nativeVirtualKey()) {
                case kKeysymControlR:
                    rightCtrl_ = down;
                    break;
                case kKeysymShiftR:
                    rightShift_ = down;
                    break;
                case kKeysymShiftL:
                    leftShift_ = down;
                    break;
                default:
                    break;
            }
            break;
        }
        case QEvent::ApplicationDeactivate:
            // Releases that happen in another program never reach us.
            rightCtrl_ = rightShift_ = leftShift_ = false;
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tarvik
