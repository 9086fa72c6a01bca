#pragma once
// INI files with the semantics of the Windows profile functions: sections and keys compared
// ignoring case, the first occurrence wins, values trimmed (and one pair of enclosing quotes
// dropped). The file is Windows-1250 on disk
// (a UTF-8 byte-order mark is honoured), UTF-8 here. Every read looks at the file as it is now;
// every write goes to disk at once, keeps all other lines and writes CR LF.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

class IniFile {
  public:
    explicit IniFile(std::string path);

    const std::string& Path() const { return path_; }
    bool FileExists() const;

    // A missing file, section or key gives the default.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view def = {}) const;
    // Decimal with optional sign, or hexadecimal written "$1F" or "0x1F"; else the default.
    std::int64_t ReadInteger(std::string_view section, std::string_view key,
                             std::int64_t def = 0) const;
    // Plain hexadecimal digits ("6B1F4D27"), "$" or "0x" prefix allowed; else the default.
    std::uint32_t ReadHex(std::string_view section, std::string_view key,
                          std::uint32_t def = 0) const;
    // An integer: 0 is false, anything else true; unreadable: the default.
    bool ReadBool(std::string_view section, std::string_view key, bool def = false) const;

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // Section names and the keys of one section, in file order, each once.
    std::vector<std::string> ReadSections() const;
    std::vector<std::string> ReadSection(std::string_view section) const;

    // Writers create the file (not its folder) and the section when missing. On failure they
    // return false and LastError() holds the system's message.
    [[nodiscard]] bool WriteString(std::string_view section, std::string_view key,
                                   std::string_view value);
    [[nodiscard]] bool WriteInteger(std::string_view section, std::string_view key,
                                    std::int64_t value);
    [[nodiscard]] bool WriteBool(std::string_view section, std::string_view key, bool value);
    [[nodiscard]] bool DeleteKey(std::string_view section, std::string_view key);
    [[nodiscard]] bool EraseSection(std::string_view section);

    const std::string& LastError() const { return lastError_; }

  private:
    [[nodiscard]] bool Save(const std::vector<std::string>& lines, bool utf8);

    std::string path_;
    std::string lastError_;
};

}  // namespace tarvik
