#pragma once
// The folder a file chooser opens in: the folder of the file last chosen for the same kind of
// file (certificate, update package, box data file), kept in the settings file across runs.
#include <string>
#include <string_view>

namespace tarvik {

// extensions: the chooser's list ("p12;pfx", "uef", "raw"), which names the kind of file.
// The remembered folder while it exists, else the user data folder.
std::string FileChooserFolder(std::string_view extensions);
// Notes the folder of a chosen file for its kind. A settings file that cannot be written only
// loses the note (a log line says why).
void RememberChosenFile(std::string_view extensions, const std::string& file);

}  // namespace tarvik
