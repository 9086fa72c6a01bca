#include "card/card_config.h"

#include <algorithm>
#include <charconv>

#include "app/folders.h"
#include "app/text_util.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/utf8.h"

namespace tarvik {

const std::array<std::string_view, 13> kCardFileSet = {
    "p_cust.ini", "p_key.pfx", "p_sign.pem", "wpa_supplicant-wlan0.conf",
    "start",      "start2",    "t_cust.ini", "t_key.pfx",
    "czech",      "cz_check",  "cacert.pem", "cacheck.pem",
    "czech.xml"};

std::string LocateCardDir(std::string_view programDir) {
    return NormalizeDir(NormalizeDir(programDir, CurrentDir()) + std::string(kCardFolderName));
}

std::string LocateCardDir() {
    return LocateCardDir(APPDIR());
}

std::string NormaliseCashSNR(std::string_view text) {
    // Counted in characters, not UTF-8 bytes.
    const std::size_t chars = Utf8CharCount(text);
    if (chars >= 8) return std::string(text);
    return std::string(8 - chars, '0') + std::string(text);
}

int ClampMDOTimeout(int seconds) {
    return std::clamp(seconds, kMDOTimeoutMin, kMDOTimeoutMax);
}

int MDOTimeoutFromText(std::string_view text, int fallback) {
    const std::string_view t = TrimView(text);
    long long value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || end != t.data() + t.size()) return ClampMDOTimeout(fallback);
    if (ec == std::errc::result_out_of_range)
        return t.front() == '-' ? kMDOTimeoutMin : kMDOTimeoutMax;
    if (ec != std::errc()) return ClampMDOTimeout(fallback);
    return static_cast<int>(std::clamp<long long>(value, kMDOTimeoutMin, kMDOTimeoutMax));
}

void ClearCardFiles(const std::string& cardDir, const std::vector<std::string>& updateFileList,
                    bool keepUpdateFiles, const std::vector<std::string>& alsoKeep) {
    // Names as the card's FAT sees them: a file in another letter case is the same file.
    const auto listed = [](const std::vector<std::string>& paths, std::string_view name) {
        return std::any_of(paths.begin(), paths.end(), [&](const auto& path) {
            return SameFileName(ExtractFileName(path), name);
        });
    };
    const std::vector<DirEntry> entries = ListDirectory(cardDir);
    const auto clear = [&](std::string_view name) {
        if (keepUpdateFiles && listed(updateFileList, name)) return;
        if (listed(alsoKeep, name)) return;
        // A link goes itself; what it points to is never touched.
        for (const DirEntry& e : entries) {
            // Clearing reports nothing: a file that cannot be deleted stays.
            if (SameFileName(e.name, name) && EntryExists(e.path)) (void)DeleteFile(e.path);
        }
    };
    // p_cust.ini goes last: a card cut short on the way still has it whenever t_cust.ini is
    // there, so taxpayer 2's values never load as the older plain format.
    for (const std::string_view name : kCardFileSet) {
        if (name != kCardFileSet[0]) clear(name);
    }
    clear(kCardFileSet[0]);
}

}  // namespace tarvik
