/*
 * Holds the process-wide XML path separators, replaced as a whole when LoadXmlPathSeparators runs.
 */
#include "app/xml_path_settings.h"

#include "app/folders.h"
#include "platform/ini_file.h"

namespace tarvik {

namespace {
TXmlPathSeparators gSeparators;
}

const TXmlPathSeparators& XmlPathSeparators() {
    return gSeparators;
}

void LoadXmlPathSeparators() {
    const TXmlPathSeparators defaults;
    TXmlPathSeparators s;
    // With SETDATDIR empty, s keeps the defaults, so a reload then also drops values read earlier.
    if (!SETDATDIR().empty()) {
        const IniFile ini(SETDATDIR() + "zqxml.ini");
        s.NodePathSeparator =
            ini.ReadString("XML", "NodePathSeparator", defaults.NodePathSeparator);
        s.NodePathParamSepar =
            ini.ReadString("XML", "NodePathParamSepar", defaults.NodePathParamSepar);
        s.NodePathParamAttribSepar =
            ini.ReadString("XML", "NodePathParamAttribSepar", defaults.NodePathParamAttribSepar);
    }
    // Set in one assignment after the whole read.
    gSeparators = s;
}

}  // namespace tarvik
