#include "platform/message_language.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

namespace tarvik {

std::string UseDesktopMessageLanguage() {
    std::setlocale(LC_ALL, "C");
    const char* messages = std::setlocale(LC_MESSAGES, "");
    const std::string inForce = messages != nullptr ? messages : "C";
    // The C library converts its texts to the character set of LC_CTYPE: in plain "C" every
    // accented letter would become '?'. Only the character set is taken, never a language's
    // classification rules.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr &&
        (std::setlocale(LC_CTYPE, "") == nullptr ||
         std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)) {
        std::setlocale(LC_CTYPE, "C");
    }
    return inForce;
}

}  // namespace tarvik
