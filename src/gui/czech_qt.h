#pragma once
// The toolkit's own texts in Czech: its translation, and the captions of its file dialogs set
// by the program, so they read Czech also where the translation is not installed.
class QApplication;
class QFileDialog;
class QTranslator;

namespace tarvik {

// Loads and installs the toolkit's Czech translation (qtbase_cs) from its translations folder;
// the translator belongs to app. nullptr when it is not installed.
QTranslator* InstallQtCzechTranslation(QApplication& app);

// "Hledat v:", "Název souboru:" / "Složka:", "Typ souboru:", "Otevřít" / "Uložit" (by the accept
// mode, set first) / "Vybrat", "Storno", and "Složka" / "Jednotka" in the type column of the
// file list.
void SetCzechFileDialogLabels(QFileDialog& dialog, bool folder);

}  // namespace tarvik
