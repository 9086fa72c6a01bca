#pragma once
// Masked entry fields show "*" for every character, whatever the style's own choice.
class QLineEdit;

namespace tarvik {

void SetMasked(QLineEdit* edit, bool masked);

}  // namespace tarvik
