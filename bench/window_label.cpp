// The reference of the window's start-up: a Qt Widgets program that shows one label and ends
// once it is on the screen, as TarvikSet does with TARVIK_QUIT_AFTER_FIRST_PAINT set.
#include <QApplication>
#include <QLabel>
#include <cstdlib>

#include "gui/first_paint.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Nastavení karty"));
    tarvik::AfterFirstPaint(label, [] { std::_Exit(0); });
    label.show();
    return QApplication::exec();
}
