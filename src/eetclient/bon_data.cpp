/*
 * Converts a receipt (TEETBonData) to and from its small "eetdata" XML form and computes its
 * totals and readiness checks. Writing builds the XML by string concatenation: GetBonXML emits the
 * identity elements and then the tax, other-data and payment groups from GetBonTaxAndPayOnlyXML,
 * skipping empty texts and zero amounts. Reading goes through SetBonXMLEx, which parses with
 * libxml2, matches element names case-insensitively and fills the base info and the amount groups
 * independently, so a caller can replace only the amounts. The code tables kOtherCodes and
 * kPayCodes are indexed like the DataOther and PayInfo arrays and serve both directions.
 */
#include "eetclient/bon_data.h"

#include <charconv>
#include <chrono>
#include <exception>

#include "app/error_texts.h"
#include "app/log.h"
#include "app/text_util.h"
#include "crypto/libxml2dyn.h"
#include "platform/czech_format.h"

namespace tarvik {

namespace {

namespace x2 = libxml2dyn;

// Type attribute values by index: entry i is the code of DataOther.data[i] (eotNC, eotER), used
// both when writing and when reading.
constexpr std::array<const char*, 2> kOtherCodes{"NC", "ER"};
// Payment codes by TEETPayType index; the standard payment has the empty code, so it is written
// without a type attribute and read back from a pay element whose type attribute reads as empty.
constexpr std::array<const char*, 3> kPayCodes{"", "U", "N"};

// XmlSpecialCharRef gives the entity reference for a character that needs one and an empty view
// otherwise, in which case the character itself is copied.
std::string XmlFormEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        const std::string_view ref = XmlSpecialCharRef(c);
        if (ref.empty()) {
            out += c;
        } else {
            out += ref;
        }
    }
    return out;
}

// Shortest plain decimal form, never an exponent: 121, 12.5, -3.75, 100000, 0.0001. The buffer
// holds the largest finite value.
std::string NumberText(double v) {
    char buf[400];
    // res.ptr marks the end of the digits; to_chars writes no terminator, so the string is built
    // from the range.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, res.ptr);
}

// Empty text writes nothing, so an unset string field leaves no element rather than an empty one,
// and ChildText reads the missing element back as empty.
void Element(std::string& out, std::string_view name, std::string_view text) {
    if (text.empty()) return;
    out += "<" + std::string(name) + ">" + XmlFormEscape(text) + "</" + std::string(name) + ">";
}

// Zero amounts are omitted; the reader defaults a missing amount to 0, so the round trip keeps the
// value.
void AmountElement(std::string& out, std::string_view name, double v) {
    if (v != 0) Element(out, name, NumberText(v));
}

// Seventeen digits (date, time and three digits of milliseconds), the exact form ParseFormDateTime
// reads back.
std::string FormDateTime(TimePoint t) {
    return FormatDateTime("yyyymmddhhnnsszzz", t);
}

TimePoint ParseFormDateTime(std::string_view text) {
    const std::string_view s = TrimView(text);
    // Only exactly 17 digits after trimming are accepted; anything else, such as a date of 8
    // digits alone, gives the zero time point, meaning not set.
    if (s.size() != 17 || s.find_first_not_of("0123456789") != std::string_view::npos) return {};
    auto num = [&](std::size_t pos, std::size_t len) {
        int v = 0;
        // Cannot fail: every character was checked to be a digit and each field is at most four
        // digits wide.
        std::from_chars(s.data() + pos, s.data() + pos + len, v);
        return v;
    };
    auto t = EncodeLocalDateTime(num(0, 4), num(4, 2), num(6, 2), num(8, 2), num(10, 2), num(12, 2),
                                 num(14, 3));
    // The receipt's times are of the system clock, whose nanoseconds span only 1677 to 2262.
    using std::chrono::floor;
    using std::chrono::milliseconds;
    // The limits are rounded down to whole milliseconds, the precision of the parsed value; a time
    // outside them becomes not set instead of a time point that cannot be held.
    if (!t || *t < floor<milliseconds>(TimePoint::min()) ||
        *t > floor<milliseconds>(TimePoint::max()))
        return {};
    return *t;
}

// Text that ParseDecimal rejects, empty included, becomes 0, the same as an omitted amount.
double ParseFormNumber(std::string_view text) {
    auto v = ParseDecimal(TrimView(text));
    return v ? *v : 0.0;
}

// Names are compared lower-cased in UTF-8, so <EETDATA> matches "eetdata"; namespaces are ignored
// and non-element nodes never match.
bool SameName(const xmlNode* node, std::string_view name) {
    return node != nullptr && node->type == XML_ELEMENT_NODE &&
           LowerCaseUtf8(x2::XmlNodeName(node)) == LowerCaseUtf8(name);
}

// Only direct children, first match wins; a null parent gives null, so lookups on a missing group
// chain without checks.
const xmlNode* ChildNamed(const xmlNode* parent, std::string_view name) {
    if (parent == nullptr) return nullptr;
    for (const xmlNode* n = parent->children; n != nullptr; n = n->next)
        if (SameName(n, name)) return n;
    return nullptr;
}

std::string ChildText(const xmlNode* parent, std::string_view name) {
    return x2::XmlNodeText(ChildNamed(parent, name));
}

double ChildNumber(const xmlNode* parent, std::string_view name) {
    const xmlNode* n = ChildNamed(parent, name);
    // A missing child is 0, and so is a present one whose text ParseFormNumber cannot read.
    return n == nullptr ? 0.0 : ParseFormNumber(x2::XmlNodeText(n));
}

double RoundedSum(double sum) {
    // Every total is rounded to two decimals, so a float sum like 0.1 + 0.2 comes out as 0.3.
    return RoundTo2(sum);
}

// The sale's identity and times; a missing element reads as empty, a date that cannot be read
// as not set.
void ReadBaseInfo(const xmlNode* root, TEETBonData& bon) {
    // Both times are replaced even when their element is missing, becoming not set.
    bon.SendDateTime = ParseFormDateTime(ChildText(root, "senddate"));
    bon.BonDateTime = ParseFormDateTime(ChildText(root, "bondate"));
    bon.BonPlaceID = ChildText(root, "placeid");
    bon.BonDICPopl = ChildText(root, "dicpopl");
    bon.BonDICPover = ChildText(root, "dicpover");
    bon.BonIDA = ChildText(root, "bonida");
    bon.BonNumber = ChildText(root, "bonnr");
    bon.POSID = ChildText(root, "posid");
}

// A tax element's index attribute; -1 when missing or not a whole number.
int TaxRowIndex(const xmlNode* tax) {
    int index = -1;
    const std::string idx = Trim(x2::XmlGetAttr(tax, "index"));
    if (!idx.empty()) {
        // from_chars must consume the whole trimmed text: "3" gives 3, while "3a" or "+3" gives
        // -1, as from_chars accepts no plus sign.
        auto [p, ec] = std::from_chars(idx.data(), idx.data() + idx.size(), index);
        if (ec != std::errc() || p != idx.data() + idx.size()) index = -1;
    }
    return index;
}

// The VAT rows, all 0 but those a tax element under root's taxs sets (a later one of the same
// index replaces the earlier; indexes outside the ten rows are passed over).
void ReadTaxRows(const xmlNode* root, TEETTaxInfo& rows) {
    // All rows are reset first, so a row absent from the XML reads as zero instead of keeping an
    // old value.
    rows = {};
    const xmlNode* taxs = ChildNamed(root, "taxs");
    for (const xmlNode* n = taxs != nullptr ? taxs->children : nullptr; n != nullptr; n = n->next) {
        if (!SameName(n, "tax")) continue;
        const int index = TaxRowIndex(n);
        // Only 0 to 9 address one of the ten rows of the array.
        if (index < 0 || index > 9) continue;
        auto& row = rows.data[static_cast<std::size_t>(index)];
        row.amount = ChildNumber(n, "amount");
        row.tax = ChildNumber(n, "tax");
        // GetBonTaxAndPayOnlyXML writes the rate only when it is non-zero, so a missing value
        // attribute reads back as rate 0.
        row.value = ParseFormNumber(x2::XmlGetAttr(n, "value"));
    }
}

// Sums by type, all 0 but what the elements named element in root's group add: each the amount
// of the code its type attribute equals (case ignored); other types are passed over.
template <std::size_t N>
void ReadTypedAmounts(const xmlNode* root, std::string_view group, std::string_view element,
                      const std::array<const char*, N>& codes, std::array<double, N>& sums) {
    // Sums are reset and then added to, so repeated types accumulate: two pay elements of type U
    // with amounts 100 and 50 give PayInfo.data[1] = 150.
    sums = {};
    const xmlNode* parent = ChildNamed(root, group);
    if (parent == nullptr) return;
    for (const xmlNode* n = parent->children; n != nullptr; n = n->next) {
        if (!SameName(n, element)) continue;
        // Upper-casing lets type="u" match "U"; the codes within each table are distinct, so an
        // element adds to at most one sum.
        const std::string type = UpperCaseUtf8(x2::XmlGetAttr(n, "type"));
        for (std::size_t i = 0; i < codes.size(); ++i)
            if (type == codes[i]) sums[i] += ChildNumber(n, "amount");
    }
}

}  // namespace

std::string LocaleDateTimeText(TimePoint t) {
    return FormatDateTime("dd.mm.yyyy hh:nn:ss", t);
}

// The flags select two independent groups; SetBonXMLEx passes its own flags here, so a partial
// reload clears only what it will read.
void TEETBonData::Clear(bool fBaseInfo, bool fPayTaxInfo) {
    if (fBaseInfo) {
        EETBonMode = ebmStandard;
        pOverrideGuid = nullptr;
        SendDateTime = {};
        BonDateTime = {};
        BonPlaceID.clear();
        BonDICPopl.clear();
        BonDICPover.clear();
        BonIDA.clear();
        BonNumber.clear();
        POSID.clear();
    }
    if (fPayTaxInfo) {
        TAXdata = {};
        DataOther = {};
        PayInfo = {};
    }
}

void TEETBonData::SetTestBonData() {
    // Only the sale time is set; SendDateTime and DataOther keep their values.
    BonDateTime = Now();
    EETBonMode = ebmTestMode;
    BonPlaceID = "1";
    BonDICPopl = "CZ00000001";
    BonDICPover.clear();
    BonIDA = "0";
    BonNumber = BonIDA + "-" + "0";
    POSID = "Test";
    // Only the standard payment is zeroed; the other payment entries keep theirs.
    PayInfo.data[eptStandard] = 0;
    TAXdata = {};
}

// Checks run in a fixed order and only the first failure is reported: IDA, receipt number unless
// ignored, POSID, VAT goods of a non-payer when fDPHTest is set, then a sale time more than 90
// minutes ahead of now when fextendedDatatest is set.
bool TEETBonData::DataReady(bool fForTaxPayer, bool fDPHTest, bool fextendedDatatest,
                            bool fIgnoreBonNumber, TErr& fErrLInk) const {
    std::string msg;
    if (BonIDA.empty()) {
        msg = "EET: Nedefinované číslo IDA";
    } else if (!fIgnoreBonNumber && BonNumber.empty()) {
        msg = "EET: Nedefinované číslo účtu EET";
    } else if (POSID.empty()) {
        msg = "EET: POSID je povinný údaj";
    } else if (fDPHTest && !fForTaxPayer && GetTaxNonZeroTaxAmount() != 0) {
        msg = "EET: Neplátce DPH nesmí mít zboží v DPH";
    } else if (fextendedDatatest &&
               BonDateTime > Now() + std::chrono::hours(1) + std::chrono::minutes(30)) {
        msg = "EET: Datum účtenky je v budoucnosti " + LocaleDateTimeText(BonDateTime);
    }
    if (msg.empty()) return true;
    fErrLInk.AddError(kErrUniversal, msg);
    return false;
}

void TEETBonData::CheckSendAndBonTime() {
    // Nothing changes unless both times are set and the send time is strictly earlier; equal times
    // stay as they are.
    if (!IsTimeSet(SendDateTime) || !IsTimeSet(BonDateTime) || SendDateTime >= BonDateTime) return;
    GlobalLog().Log("", 0,
                    "Oprava času odeslání EET klienta na " + LocaleDateTimeText(BonDateTime) +
                        ", byl nižší " + LocaleDateTimeText(SendDateTime));
    SendDateTime = BonDateTime;
}

double TEETBonData::GetPayedAmountTypes(TEETPayTypes fPayTypes) const {
    double sum = 0;
    // Bit t of the mask selects PayInfo.data[t]: mask 0b101 sums the standard and eptNaslCerp
    // entries.
    for (unsigned t = 0; t < PayInfo.data.size(); ++t)
        if ((fPayTypes & (1u << t)) != 0) sum += PayInfo.data[t];
    return RoundedSum(sum);
}

double TEETBonData::GetPayedAmount() const {
    // All three types, so celk_trzba is the sum of every payment entry.
    return GetPayedAmountTypes(PayTypeBit(eptStandard) | PayTypeBit(eptUrcProNaslCerp) |
                               PayTypeBit(eptNaslCerp));
}

double TEETBonData::GetAllTaxAndBaseAmount() const {
    double sum = 0;
    for (const auto& row : TAXdata.data) sum += row.amount;
    return RoundedSum(sum);
}

double TEETBonData::GetTaxZeroTaxAmount() const {
    double sum = 0;
    for (const auto& row : TAXdata.data)
        if (row.value == 0) sum += row.amount;
    return RoundedSum(sum);
}

double TEETBonData::GetTaxNonZeroTaxAmount() const {
    double sum = 0;
    for (const auto& row : TAXdata.data)
        if (row.value != 0) sum += row.amount;
    return RoundedSum(sum);
}

std::string TEETBonData::GetBonTaxAndPayOnlyXML(bool fIncludeRoot) const {
    std::string taxs;
    for (std::size_t i = 0; i < TAXdata.data.size(); ++i) {
        const auto& row = TAXdata.data[i];
        // A row is written when amount or tax is non-zero; a row with only a rate set is dropped
        // and reads back as zeros.
        if (row.amount == 0 && row.tax == 0) continue;
        // The array position becomes the index attribute, which ReadTaxRows uses to put the row
        // back in place.
        taxs += "<tax index=\"" + std::to_string(i) + "\"";
        if (row.value != 0) taxs += " value=\"" + XmlFormEscape(NumberText(row.value)) + "\"";
        taxs += ">";
        AmountElement(taxs, "amount", row.amount);
        AmountElement(taxs, "tax", row.tax);
        taxs += "</tax>";
    }
    std::string data;
    for (std::size_t i = 0; i < DataOther.data.size(); ++i) {
        if (DataOther.data[i] == 0) continue;
        data += std::string("<dat type=\"") + kOtherCodes[i] + "\">";
        AmountElement(data, "amount", DataOther.data[i]);
        data += "</dat>";
    }
    std::string pays;
    for (std::size_t i = 0; i < PayInfo.data.size(); ++i) {
        if (PayInfo.data[i] == 0) continue;
        pays += "<pay";
        // The standard payment gets no type attribute because its code is empty.
        if (*kPayCodes[i] != '\0') pays += std::string(" type=\"") + kPayCodes[i] + "\"";
        pays += ">";
        AmountElement(pays, "amount", PayInfo.data[i]);
        pays += "</pay>";
    }
    std::string out;
    // Groups without entries are left out; with fIncludeRoot a receipt with no amounts still
    // yields an empty root element.
    if (!taxs.empty()) out += "<taxs>" + taxs + "</taxs>";
    if (!data.empty()) out += "<data>" + data + "</data>";
    if (!pays.empty()) out += "<pays>" + pays + "</pays>";
    if (!fIncludeRoot) return out;
    return out.empty() ? "<eetdata/>" : "<eetdata>" + out + "</eetdata>";
}

std::string TEETBonData::GetBonXML(bool fExtraInfo) const {
    std::string out;
    // Unset times are skipped, so they read back as not set.
    if (IsTimeSet(SendDateTime)) Element(out, "senddate", FormDateTime(SendDateTime));
    if (IsTimeSet(BonDateTime)) Element(out, "bondate", FormDateTime(BonDateTime));
    Element(out, "placeid", BonPlaceID);
    Element(out, "dicpopl", BonDICPopl);
    Element(out, "dicpover", BonDICPover);
    Element(out, "bonida", BonIDA);
    Element(out, "bonnr", BonNumber);
    Element(out, "posid", POSID);
    out += GetBonTaxAndPayOnlyXML(false);
    // Written only; SetBonXMLEx does not read extrainfo back.
    if (fExtraInfo) out += "<extrainfo><taxmode>2019</taxmode></extrainfo>";
    return "<eetdata>" + out + "</eetdata>";
}

bool TEETBonData::SetBonXMLEx(const std::string& value, bool fClearBefore, bool fSetBaseInfo,
                              bool fSetPayTaxInfo) {
    // Clearing comes before parsing, so text that fails to parse still leaves the selected groups
    // cleared.
    if (fClearBefore) Clear(fSetBaseInfo, fSetPayTaxInfo);
    try {
        x2::XmlDocPtr doc = x2::XmlParseText(value);
        const xmlNode* root = x2::xmlDocGetRootElement(doc.get());
        // The root must be eetdata, case ignored; otherwise nothing is read and the result is
        // false.
        if (!SameName(root, "eetdata")) return false;
        if (fSetBaseInfo) ReadBaseInfo(root, *this);
        if (fSetPayTaxInfo) {
            ReadTaxRows(root, TAXdata);
            ReadTypedAmounts(root, "data", "dat", kOtherCodes, DataOther.data);
            ReadTypedAmounts(root, "pays", "pay", kPayCodes, PayInfo.data);
        }
        return true;
    } catch (const std::exception& e) {
        // Parse failures arrive as exceptions and end here as a logged false.
        GlobalLog().LogException("", e, 601, "XFS");
        return false;
    }
}

bool TEETBonData::SetBonXML(const std::string& value) {
    return SetBonXMLEx(value, true, true, true);
}

// No clearing first, but ReadTaxRows and ReadTypedAmounts reset their arrays themselves, so the
// tax, data and pay groups are still fully replaced while the identity and times stay.
bool TEETBonData::SetBonTaxAndPayOnlyXML(const std::string& value) {
    return SetBonXMLEx(value, false, false, true);
}

}  // namespace tarvik
