// The card load on hostile card files: the two taxpayer files (scrambled values, format 127
// with plain ones), the WiFi and connection files, separated by NUL bytes in the input.
// Then the field rules, and the scrambling of every value read (without control bytes) must
// round-trip.
#include <algorithm>
#include <string>

#include "app/terr.h"
#include "card/card_session.h"
#include "card/cust_file.h"
#include "card/field_rules.h"
#include "card/network_files.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvik;
    const std::string& scratch = fuzz::ScratchDir();
    const std::string card = scratch + "card/czech/";
    fuzz::ResetDir(card);
    const auto parts = fuzz::Split(fuzz::AsText(data, size), '\0', 4);
    const std::string names[] = {std::string(kCustFileNames[0]), std::string(kCustFileNames[1]),
                                 std::string(kWiFiFileName), std::string(kConnectionFileName)};
    for (std::size_t i = 0; i < parts.size(); ++i) fuzz::WriteFile(card + names[i], parts[i]);

    TErr err;
    CardSession session(err, scratch + "card/", card);
    session.LoadCard(lmFull);
    const CardConfig& config = session.Config();
    ValidateFields(config);

    const std::uint32_t key = CardTextCrc(NormaliseCashSNR(config.CashSNR));
    for (const TaxpayerSettings& t : config.Taxpayers) {
        for (const std::string* value : {&t.CertPassword, &t.DicPopl, &t.PlaceID, &t.DicPover}) {
            // Control bytes mark a wrong key when unscrambling, so they cannot come back; a
            // plain card (format 127) can still hold them.
            if (std::any_of(value->begin(), value->end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
                continue;
            const auto back = UnscrambleValue(ScrambleValue(*value, key), key);
            if (!back || *back != *value) fuzz::Broken("a value does not round-trip");
        }
    }
    return 0;
}
