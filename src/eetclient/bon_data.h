#pragma once
// One receipt to be registered: who sells, where, when, the amounts, and its own small XML
// form ("eetdata") in which receipt data are handed between components.
#include <array>
#include <string>

#include "app/terr.h"
#include "eetclient/eet_format.h"
#include "platform/clock.h"

namespace tarvik {

// One VAT row: amount including VAT, the VAT in it, the rate in percent.
struct TEETTaxRow {
    double amount = 0;
    double tax = 0;
    double value = 0;
};

// Rows 0-2 the three rates, 4 not subject to VAT, 5-7 used goods, 9 travel service.
struct TEETTaxInfo {
    std::array<TEETTaxRow, 10> data{};
};

enum TEETOtherType { eotNC = 0, eotER = 1 };

struct TEETOtherInfo {
    std::array<double, 2> data{};
};

enum TEETPayType { eptStandard = 0, eptUrcProNaslCerp = 1, eptNaslCerp = 2 };

// A set of TEETPayType: bit 1 << type.
using TEETPayTypes = unsigned;
inline constexpr TEETPayTypes PayTypeBit(TEETPayType t) {
    return 1u << static_cast<unsigned>(t);
}

struct TEETPayInfo {
    std::array<double, 3> data{};
};

enum TEETBonMode { ebmStandard = 0, ebmTestMode = 1 };

class TEETBonData {
  public:
    const TEETGuid* pOverrideGuid = nullptr;  // not owned; used as uuid_zpravy when set
    TimePoint SendDateTime{};                 // zero: not set
    TimePoint BonDateTime{};                  // zero: not set
    std::string BonPlaceID;
    std::string BonDICPopl;
    std::string BonDICPover;
    std::string BonIDA;
    std::string BonNumber;
    std::string POSID;
    TEETTaxInfo TAXdata;
    TEETOtherInfo DataOther;
    TEETPayInfo PayInfo;
    TEETBonMode EETBonMode = ebmStandard;

    void Clear(bool fBaseInfo, bool fPayTaxInfo);
    // The fixed test receipt that the EET test sends.
    void SetTestBonData();
    // Completeness check; the first failure is added to fErrLInk (code 4).
    bool DataReady(bool fForTaxPayer, bool fDPHTest, bool fextendedDatatest, bool fIgnoreBonNumber,
                   TErr& fErrLInk) const;
    // A send time before the sale time becomes the sale time (logged).
    void CheckSendAndBonTime();

    double GetPayedAmountTypes(TEETPayTypes fPayTypes) const;
    double GetPayedAmount() const;  // celk_trzba
    // These two are kept with the other sums; the program does not call them.
    double GetAllTaxAndBaseAmount() const;
    double GetTaxZeroTaxAmount() const;
    double GetTaxNonZeroTaxAmount() const;

    // The receipt's XML form, kept for exchanging receipts; the program does not call these.
    std::string GetBonXML(bool fExtraInfo) const;
    std::string GetBonTaxAndPayOnlyXML(bool fIncludeRoot) const;
    bool SetBonXMLEx(const std::string& value, bool fClearBefore, bool fSetBaseInfo,
                     bool fSetPayTaxInfo);
    bool SetBonXML(const std::string& value);
    bool SetBonTaxAndPayOnlyXML(const std::string& value);
};

// A zero time point means "not set".
inline bool IsTimeSet(TimePoint t) {
    return t != TimePoint{};
}

// Local date and time in the program's Czech format ("dd.mm.yyyy hh:nn:ss").
std::string LocaleDateTimeText(TimePoint t);

}  // namespace tarvik
