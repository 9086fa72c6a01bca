#pragma once
// The choice beside the server address: the production server, the playground or another
// address. It shows which one the address is, coloured and explained by the card check's
// "server" verdict.
#include <QComboBox>
#include <functional>
#include <string>

namespace tarvik {

class TServerChoice : public QComboBox {
    Q_OBJECT
  public:
    enum TItem : int { siProduction, siPlayground, siOther };

    explicit TServerChoice(QWidget* parent);

    // Shows which item the address is and the verdict on it.
    void ShowAddress(const std::string& address);

    // The user chose the production server or the playground: its address.
    std::function<void(const std::string& address)> onAddress;
    // The user chose "jiná adresa": the field is to be typed in.
    std::function<void()> onOther;
};

}  // namespace tarvik
