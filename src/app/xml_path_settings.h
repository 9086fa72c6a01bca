#pragma once
// Separators of the XML node paths with which receipt data addresses nested elements
// ("pays" + NodePathSeparator + "pay"); read once at start-up from SETDATDIR + "zqxml.ini".
#include <string>

namespace tarvik {

struct TXmlPathSeparators {
    std::string NodePathSeparator = "\\";
    std::string NodePathParamSepar = "|";
    std::string NodePathParamAttribSepar = ";";
};

// The separators in use (the defaults until LoadXmlPathSeparators has read the file).
const TXmlPathSeparators& XmlPathSeparators();
// Reads section "XML" of SETDATDIR + "zqxml.ini"; missing keys keep their defaults.
void LoadXmlPathSeparators();

}  // namespace tarvik
