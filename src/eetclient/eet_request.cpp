// The sale registration request: control codes PKP and BKP and the Trzba element.
#include <algorithm>
#include <exception>

#include "crypto/xml_signature.h"
#include "eetclient/eet_client.h"
#include "eetclient/soap_envelope.h"

namespace tarvik {

namespace {

namespace x2 = libxml2dyn;
using x2::Xc;

// Drops every tab, line feed, carriage return and space, wherever it appears and not only at the
// ends. A base64 PKP that comes in wrapped over several lines becomes one token.
std::string WithoutBlanks(std::string text) {
    std::erase_if(text, [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; });
    return text;
}

void SetAttr(xmlNode* node, const char* name, const std::string& value) {
    x2::xmlSetProp(node, Xc(name), Xc(value));
}

// Compares the formatted text rather than the double. A value that rounds to zero at two decimals,
// such as 0.004 giving "0.00", leaves the attribute out.
void SetAmountIfNonZero(xmlNode* node, const char* name, double value) {
    if (FormatEETAmount(value) != "0.00") SetAttr(node, name, FormatEETAmount(value));
}

}  // namespace

// Resets all request and answer fields, sets the answer's signature result to exsNone and the mode
// to exdNormal. The naming data is kept unless fClearSaveInfo is set.
void TEETXMLReqRespData::ClearReqResp(bool fClearSaveInfo) {
    EETXMLDataMode = exdNormal;
    RequestIDMainPart.clear();
    DataNodeNameRequest.clear();
    XMLDataRequest.clear();
    SoapAction.clear();
    DataNodeNameAnswer.clear();
    XMLDataAnswer.clear();
    XMLDataAnswerSign = exsNone;
    XMLSignDataNameSpace.clear();
    XMLSignatureSet.Clear();
    if (fClearSaveInfo) EETSaveInfo = TEETSaveInfo{};
}

// Fields not named in the initialiser keep their defaults.
TXMLSignatureSet EETSignatureSet() {
    return {.XMLSignatureMethod = xsaRSASHA256,
            .XMLSignatureLocation = xslBinarySecurityContext,
            .XMLDigestMethod = xsdmSHA256,
            .XMLSignNamePrefix = "ds"};
}

// Builds the PKP plaintext: DIC, place, POS id, receipt number, sale date-time and total, joined
// by "|". Only the three free-text ids are XML-escaped; the DIC goes in as it stands. The
// date-time and amount use the same formatters as dat_trzby and celk_trzba, so the signed text
// matches the attributes that are sent.
std::string GetPKPText(const TEETBonData& bon) {
    return bon.BonDICPopl + "|" + EETXmlEscape(bon.BonPlaceID) + "|" + EETXmlEscape(bon.POSID) +
           "|" + EETXmlEscape(bon.BonNumber) + "|" + FormatXMLDateTime(bon.BonDateTime) + "|" +
           FormatEETAmount(bon.GetPayedAmount());
}

// Splits the hex text into groups of 8 joined by '-'. Forty digits give five groups, 44 characters
// in all. A length that is not a multiple of 8 leaves a shorter last group, and empty input gives
// empty output.
std::string FormatBKP(std::string_view hex40) {
    std::string out;
    for (std::size_t i = 0; i < hex40.size(); i += 8) {
        if (!out.empty()) out += '-';
        out += hex40.substr(i, 8);
    }
    return out;
}

// Both outputs are cleared first, so a caller sees empty codes on failure. ComputeSignatureCodes
// signs the PKP plaintext with the configured certificate and password and reports its errors to
// fErrLink.
bool TEETCzech::GetControlCodes(const TEETBonData& bon, std::string& BKP, std::string& PKP) {
    BKP.clear();
    PKP.clear();
    std::string pkpBase64;
    std::string bkpHex;
    if (!ComputeSignatureCodes(*fErrLink, GetPKPText(bon), pkpBase64, CertPassword(),
                               CertificateFileName(), bkpHex))
        return false;
    PKP = WithoutBlanks(pkpBase64);
    BKP = FormatBKP(bkpHex);
    return true;
}

bool TEETCzech::BuildRequest(const TEETBonData& bon, const std::string& BKP, bool aNasledne,
                             TEETXMLReqRespData& data, const std::string& PKP) {
    // Passing false keeps the save info but wipes the previous request, so a failed build leaves
    // no old XMLDataRequest behind.
    data.ClearReqResp(false);
    try {
        BuildTrzba(bon, BKP, aNasledne, data, PKP);
        return true;
    } catch (const std::exception& e) {
        // Only a missing XML library gets here.
        fErrLink->AddErrorException(e, "BuildRequest");
        return false;
    }
}

void TEETCzech::BuildTrzba(const TEETBonData& bon, const std::string& BKP, bool aNasledne,
                           TEETXMLReqRespData& data, const std::string& PKP) {
    // A guid supplied on the receipt replaces the random one, which makes uuid_zpravy and every Id
    // built from it repeatable.
    const TEETGuid guid = bon.pOverrideGuid != nullptr ? *bon.pOverrideGuid : NewRandomGuid();
    const std::string id = GuidMessageId(guid);
    // Verification mode is on when it is switched on globally or when this receipt is in test
    // mode.
    const bool verification = EET_ModOvereni || bon.EETBonMode == ebmTestMode;

    x2::XmlDocPtr doc;
    xmlNode* body = nullptr;
    // The message Id links the Body's wsu:Id, the signature Reference and the token. Passing true
    // asks for the signature template that is filled later.
    CreateSOAPEnvelope(doc, id, true, body);

    xmlNode* trzba = x2::xmlNewChild(body, nullptr, Xc("Trzba"), nullptr);
    // The EET namespace has no prefix, so it is the default namespace for Trzba and for every
    // child created with eet.
    xmlNs* eet = x2::xmlNewNs(trzba, Xc(kEETNs), nullptr);
    trzba->ns = eet;

    xmlNode* head = x2::xmlNewChild(trzba, eet, Xc("Hlavicka"), nullptr);
    SetAttr(head, "overeni", verification ? "true" : "false");
    SetAttr(head, "dat_odesl", FormatXMLDateTime(bon.SendDateTime));
    SetAttr(head, "prvni_zaslani", aNasledne ? "false" : "true");
    SetAttr(head, "uuid_zpravy", GuidText(guid));

    xmlNode* d = x2::xmlNewChild(trzba, eet, Xc("Data"), nullptr);
    SetAttr(d, "dic_popl", bon.BonDICPopl);
    if (!bon.BonDICPover.empty()) SetAttr(d, "dic_poverujiciho", bon.BonDICPover);
    SetAttr(d, "id_provoz", bon.BonPlaceID);
    SetAttr(d, "id_pokl", bon.POSID);
    SetAttr(d, "porad_cis", bon.BonNumber);
    SetAttr(d, "dat_trzby", FormatXMLDateTime(bon.BonDateTime));
    SetAttr(d, "celk_trzba", FormatEETAmount(bon.GetPayedAmount()));
    // Bases and taxes are sent only for a VAT payer. Rows 0-2 hold the amount and the tax per
    // rate, and the base is the amount minus the tax: 121.00 with tax 21.00 gives zakl_dan1
    // "100.00" and dan1 "21.00". Rows 4-7 and 9 are sent as they are; rows 3 and 8 are not sent.
    if (fIsTaxPayer) {
        const auto& rows = bon.TAXdata.data;
        static constexpr std::array<std::pair<const char*, const char*>, 3> kRates{
            {{"zakl_dan1", "dan1"}, {"zakl_dan2", "dan2"}, {"zakl_dan3", "dan3"}}};
        for (std::size_t i = 0; i < kRates.size(); ++i) {
            SetAmountIfNonZero(d, kRates[i].first, rows[i].amount - rows[i].tax);
            SetAmountIfNonZero(d, kRates[i].second, rows[i].tax);
        }
        SetAmountIfNonZero(d, "zakl_nepodl_dph", rows[4].amount);
        SetAmountIfNonZero(d, "pouzit_zboz1", rows[5].amount);
        SetAmountIfNonZero(d, "pouzit_zboz2", rows[6].amount);
        SetAmountIfNonZero(d, "pouzit_zboz3", rows[7].amount);
        SetAmountIfNonZero(d, "cest_sluz", rows[9].amount);
    }
    // The two sources are summed before the zero test, so either one alone may be zero.
    SetAmountIfNonZero(d, "urceno_cerp_zuct",
                       bon.PayInfo.data[eptUrcProNaslCerp] + bon.DataOther.data[eotNC]);
    SetAmountIfNonZero(d, "cerp_zuct", bon.PayInfo.data[eptNaslCerp]);
    SetAttr(d, "rezim", fIsEasyMode ? "1" : "0");

    xmlNode* codes = x2::xmlNewChild(trzba, eet, Xc("KontrolniKody"), nullptr);
    // The codes are stripped of blanks again, so codes that arrive from elsewhere with spaces or
    // line breaks still go out as one token. The BKP's dashes stay.
    xmlNode* pkp = x2::xmlNewTextChild(codes, eet, Xc("pkp"), Xc(WithoutBlanks(PKP)));
    SetAttr(pkp, "cipher", "RSA2048");
    SetAttr(pkp, "digest", "SHA256");
    SetAttr(pkp, "encoding", "base64");
    xmlNode* bkp = x2::xmlNewTextChild(codes, eet, Xc("bkp"), Xc(WithoutBlanks(BKP)));
    SetAttr(bkp, "digest", "SHA1");
    SetAttr(bkp, "encoding", "base16");

    // Serialised while the template's digest and signature values are still empty. The fields
    // below tell the signer to sign Body in the SOAP envelope namespace with the EET settings, and
    // tell the reader where to find the answer.
    x2::XmlDocToString(doc.get(), data.XMLDataRequest);

    data.DataNodeNameRequest = "Body";
    data.RequestIDMainPart = id;
    data.SoapAction = "OdeslaniTrzby";
    data.DataNodeNameAnswer = "Body";
    data.XMLSignDataNameSpace = kSoapEnvNs;
    data.XMLSignatureSet = EETSignatureSet();
}

}  // namespace tarvik
