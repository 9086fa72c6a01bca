#pragma once
// Drives a modal form from inside its own event loop: the action runs as soon as a modal
// widget of the wanted type is up.
#include <QApplication>
#include <QTimer>
#include <functional>

namespace tarvik::test {

template <typename Form>
void WhenModal(std::function<void(Form*)> action, int attempts = 200) {
    QTimer::singleShot(10, [action, attempts] {
        if (auto* form = qobject_cast<Form*>(QApplication::activeModalWidget())) {
            action(form);
        } else if (attempts > 0) {
            WhenModal<Form>(action, attempts - 1);
        }
    });
}

}  // namespace tarvik::test
