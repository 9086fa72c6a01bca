#pragma once
// Which of the side-specific modifier keys are held: Qt's key codes do not tell left from
// right, so the state is tracked from the X11 keysyms of every key event of the application.
#include <QObject>

namespace tarvik {

inline constexpr quint32 kKeysymShiftL = 0xffe1;
inline constexpr quint32 kKeysymShiftR = 0xffe2;
inline constexpr quint32 kKeysymControlR = 0xffe4;

class TKeyState : public QObject {
    Q_OBJECT
  public:
    // Installs itself as an application-wide event filter.
    explicit TKeyState(QObject* parent = nullptr);
    ~TKeyState() override;

    bool RightCtrl() const { return rightCtrl_; }
    bool RightShift() const { return rightShift_; }
    bool LeftShift() const { return leftShift_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool rightCtrl_ = false;
    bool rightShift_ = false;
    bool leftShift_ = false;
};

}  // namespace tarvik
