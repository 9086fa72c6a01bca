#pragma once
// Templates of the window: the card's fields saved as the object of "card show --json" and put
// into the window's fields again on the next card.
#include <functional>
#include <string>

namespace tarvik {

class CardSession;

// "Uložit jako šablonu…": the window's values to a file the user chooses; the passwords only
// when the user asks for them.
void SaveCardTemplate(const CardSession& session);

// "Použít šablonu…": fills the fields from a template the user chooses, or changes nothing when
// it cannot be used. A certificate the template names is chosen with chooseCertificate
// (taxpayer 0 or 1, its file) as the window's button chooses one: its password is asked.
void ApplyCardTemplate(
    CardSession& session,
    const std::function<void(int taxpayer, const std::string& file)>& chooseCertificate);

}  // namespace tarvik
