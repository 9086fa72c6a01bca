#pragma once
// Drives a modal form from inside its own event loop: the action runs as soon as a modal
// widget of the wanted type is up. Destroying context stops the waiting.
#include <QApplication>
#include <QTimer>
#include <functional>

namespace tarvik::test {

template <typename Form>
void WhenModal(std::function<void(Form*)> action, QObject* context = qApp, int attempts = 200) {
    QTimer::singleShot(10, context, [action, context, attempts] {
        if (auto* form = qobject_cast<Form*>(QApplication::activeModalWidget())) {
            action(form);
        } else if (attempts > 0) {
            WhenModal<Form>(action, context, attempts - 1);
        }
    });
}

}  // namespace tarvik::test
