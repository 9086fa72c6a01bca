/*
 * Holds one taxpayer's EET settings and carries a receipt request through validation, control
 * codes, request building, signing, the SOAP exchange and the check of the answer's signature.
 * InitEETServer and InitCompany fill the settings that ConfigReady and EETReady then check.
 * PrepareRequest or PrepareTestRequest fills a TEETXMLReqRespData, and XMLRequestSendRec signs and
 * sends it. Code generation, request building and answer handling are left to derived classes such
 * as TEETCzech, which also adds DIČ and premises checks to ConfigReady. Every failure is added to
 * the linked error object and reported as false or a failed outcome.
 */
#include "eetclient/eet_client.h"

#include <memory>
#include <random>

#include "app/error_texts.h"
#include "app/folders.h"
#include "app/log.h"
#include "app/text_util.h"
#include "crypto/xml_signature.h"
#include "eetclient/soap_envelope.h"
#include "platform/files.h"
#include "platform/regex.h"

namespace tarvik {

namespace {

// The key that scrambles the password in memory: random per process, so the plain text is never
// in the object and a memory dump of one run tells nothing about another.
const std::string& PasswordKey() {
    // Built once, on the first call, from the low byte of 32 random_device draws; zero bytes can
    // occur.
    static const std::string key = [] {
        std::random_device rd;
        std::string k(32, '\0');
        for (char& c : k) c = static_cast<char>(rd() & 0xFFu);
        return k;
    }();
    return key;
}

// XOR undoes itself, so this one function both scrambles and restores. The 32-byte key repeats, so
// byte 33 uses key[0] again. The output is as long as the input, so an empty password stays empty,
// and ConfigReady reports that as missing.
std::string XorWithKey(std::string_view text) {
    const std::string& key = PasswordKey();
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(out[i] ^ key[i % key.size()]);
    return out;
}

// A DIČ is "CZ" and 8 to 10 digits, so "CZ00000019" passes. A premises ID is 1 to 6 digits without
// a leading zero, so "123456" passes while "0" and "0123" fail.
constexpr const char* kDicPattern = "^CZ[0-9]{8,10}$";
constexpr const char* kPlacePattern = "^[1-9][0-9]{0,5}$";

}  // namespace

TEET::TEET(TErr& aErrLink) : TObjectErrLinkSet(aErrLink) {
    Clear();
    SetXmlSecOptions(xsoBase64NoLineBreaks);
}

TEET::~TEET() {
    // Zeroes the scrambled password before its buffer is released.
    std::fill(fPasswordEncoded.begin(), fPasswordEncoded.end(), '\0');
}

void TEET::Clear() {
    fServerAddress.clear();
    fCertificateFileNameActual.clear();
    fCertificateFileNameOri.clear();
    fCertAttrCheck.clear();
    fResponseCertificateCAFileNameActual.clear();
    fResponseCertificateCAFileNameOri.clear();
    fPasswordEncoded.clear();
    // Clear also resets the public switches and the sender settings, not just the configured
    // values.
    fMDOTimeout = 5000;
    fCheckedCertsDate = Now();
    fCfgDICPopl.clear();
    fCfgDICPover.clear();
    fIsEasyMode = false;
    fIsTaxPayer = false;
    fCfgPlaceID.clear();
    EET_EnabledGlobal = false;
    EET_EnabledSubject = false;
    EET_ModOvereni = false;
    SOAPSenderMode = ssmForceSendWinRest;
    SOAPSenderIP.clear();
    SOAPCancel.reset();
    CertSrchDir.clear();
    CheckedCertsData.clear();
}

bool TEET::NotSupportedOperation() {
    fErrLink->AddError(kErrUniversal, "Not Supported");
    return false;
}

// With false the answer counts as unsigned, and CheckAnswerSignature accepts it as exsMissing.
bool TEET::AnswerIsSigned(const std::string& /*answer*/) {
    return false;
}

void TEET::InitEETServer(const std::string& aServerAddress, const std::string& aCertificatFileName,
                         const std::string& aPassword, const std::string& aCertAttrCheck,
                         const std::string& aResponseCertificateCAFileName, int aMDOTimeout) {
    fServerAddress = aServerAddress;
    // The original name is kept so that the actual name can be resolved again through LookupFile
    // when the file is later not found.
    fCertificateFileNameOri = aCertificatFileName;
    fCertificateFileNameActual = aCertificatFileName;
    fCertAttrCheck = aCertAttrCheck;
    fResponseCertificateCAFileNameOri = aResponseCertificateCAFileName;
    fResponseCertificateCAFileNameActual = aResponseCertificateCAFileName;
    fMDOTimeout = aMDOTimeout;
    fPasswordEncoded = XorWithKey(aPassword);
}

void TEET::InitCompany(const std::string& aDicPopl, const std::string& aDicPover,
                       const std::string& afPlaceID, bool aIsTaxPayer, bool aIsEasyMode) {
    fCfgDICPopl = aDicPopl;
    fCfgDICPover = aDicPover;
    fCfgPlaceID = afPlaceID;
    fIsTaxPayer = aIsTaxPayer;
    fIsEasyMode = aIsEasyMode;
}

std::string TEET::CertPassword() const {
    return XorWithKey(fPasswordEncoded);
}

std::string TEET::LookupFile(const std::string& name) const {
    // A name with a folder that exists is returned as it is. Any other name loses its folder and
    // is joined to the search folder, or to the current folder when CertSrchDir is empty; the
    // result is not checked for existence.
    if (!ExtractFilePath(name).empty() && FileExists(name)) return name;
    const std::string dir = CertSrchDir.empty()
                                ? CurrentDir()
                                : IncludeTrailingSlash(ExpandPath(CertSrchDir, CurrentDir()));
    return dir + ExtractFileName(name);
}

std::string TEET::CertificateFileName() {
    // The lookup runs only when a name is set but its file is missing, and its result replaces the
    // actual name. An empty name stays empty, so ConfigReady reports it.
    if (!fCertificateFileNameActual.empty() && !FileExists(fCertificateFileNameActual))
        fCertificateFileNameActual = LookupFile(fCertificateFileNameOri);
    return fCertificateFileNameActual;
}

std::string TEET::ResponseCertificateCAFileName() {
    if (!fResponseCertificateCAFileNameActual.empty() &&
        !FileExists(fResponseCertificateCAFileNameActual))
        fResponseCertificateCAFileNameActual = LookupFile(fResponseCertificateCAFileNameOri);
    return fResponseCertificateCAFileNameActual;
}

bool TEET::ConfigReady() {
    std::string msg;
    // Only the first failing check is reported, so each call adds at most one error.
    const std::string cert = CertificateFileName();
    if (fServerAddress.empty()) {
        msg = "Adresa EET serveru není definována!";
    } else if (cert.empty()) {
        msg = "EET: Není nastaven certifikát";
    } else if (!FileExists(cert)) {
        msg = "EET: Certifikát nebyl nalezen " + ShortFileName(cert);
    } else if (fPasswordEncoded.empty()) {
        msg = "EET: Chybí heslo certifikátu";
    }
    if (msg.empty()) return true;
    fErrLink->AddError(kErrUniversal, msg);
    return false;
}

bool TEET::EETReady(const TEETBonData& bon, bool fIsNasledne) {
    // ConfigReady is virtual, so for TEETCzech this also checks the DIČs and the premises ID.
    return ConfigReady() &&
           bon.DataReady(fIsTaxPayer, !fIsNasledne, !fIsNasledne, false, *fErrLink);
}

bool TEET::PrepareTestRequest(TEETXMLReqRespData& data) {
    data.ClearReqResp(true);
    auto bon = std::make_unique<TEETBonData>();
    bon->SetTestBonData();
    // The test receipt takes the configured identity, so that EETReady checks the real settings.
    bon->BonPlaceID = fCfgPlaceID;
    bon->BonDICPopl = fCfgDICPopl;
    bon->BonDICPover = fCfgDICPover;
    if (!EETReady(*bon, false)) return false;
    data.EETXMLDataMode = exdTestMode;
    std::string bkp;
    std::string pkp;
    if (!GetControlCodes(*bon, bkp, pkp)) return false;
    return PrepareRequest(*bon, bkp, false, data, pkp);
}

bool TEET::PrepareRequest(TEETBonData& bon, const std::string& BKP, bool aNasledne,
                          TEETXMLReqRespData& data, const std::string& PKP) {
    data.ClearReqResp(false);
    if (!ConfigReady()) return false;
    // A receipt without a send time gets the current time before CheckSendAndBonTime checks the
    // send and receipt times.
    if (!IsTimeSet(bon.SendDateTime)) bon.SendDateTime = Now();
    bon.CheckSendAndBonTime();
    return BuildRequest(bon, BKP, aNasledne, data, PKP);
}

bool TEET::SignRequest(TEETXMLReqRespData& data) {
    if (!ConfigReady()) return false;
    // The password is restored only for this call, and CertificateFileName may resolve the
    // certificate path again here.
    return SignXMLWithCert(*fErrLink, data.XMLDataRequest, data.DataNodeNameRequest, "",
                           data.XMLSignDataNameSpace, data.XMLSignatureSet, CertPassword(),
                           CertificateFileName(), data.RequestIDMainPart);
}

bool TEET::TestEETCrypt() {
    TEETXMLReqRespData data;
    if (!PrepareTestRequest(data)) return false;
    return SignRequest(data);
}

bool TEET::CheckAnswerSignature(TEETXMLReqRespData& data) {
    // An unsigned answer is accepted and marked exsMissing.
    if (!AnswerIsSigned(data.XMLDataAnswer)) {
        data.XMLDataAnswerSign = exsMissing;
        return true;
    }
    std::vector<std::string> caFiles;
    const std::string ca = ResponseCertificateCAFileName();
    if (!ca.empty()) caFiles.push_back(ca);
    // The counter comparison adds the generic message only when VerifyXMLWithCA added no error
    // itself. A failure therefore always leaves one error, and never two.
    const std::int32_t before = fErrLink->AddCounter();
    if (VerifyXMLWithCA(*fErrLink, data.XMLDataAnswer, data.DataNodeNameAnswer, "", kSoapEnvNs,
                        false, caFiles, fCertAttrCheck)) {
        data.XMLDataAnswerSign = exsValid;
        return true;
    }
    data.XMLDataAnswerSign = exsInvalid;
    if (fErrLink->AddCounter() == before)
        fErrLink->AddError(kErrUniversal, "EET: podpis odpovědi EET serveru je chybný");
    return false;
}

TSoapOutcome TEET::XMLRequestSendRec(std::string_view Sender, TEETXMLReqRespData& data,
                                     TEETInfo& info) {
    GlobalLog().LogP(Sender, 0, "XMLRequestSendRec");
    // Cleared first, so that a signing failure leaves no answer from an earlier exchange.
    data.XMLDataAnswer.clear();
    if (!SignRequest(data)) return TSoapOutcome::failed;
    TSoapResult sent = SOAPSend(Sender, fServerAddress, data.XMLDataRequest, SOAPSenderIP,
                                SOAPSenderMode, fMDOTimeout, data.SoapAction, SOAPCancel);
    info.EETErrText = std::move(sent.error);
    data.XMLDataAnswer = std::move(sent.answer);
    // noAnswer passes through unchanged. An answer with a body goes on to the signature check. An
    // empty answer and every other outcome become failed.
    if (sent.outcome == TSoapOutcome::noAnswer) return TSoapOutcome::noAnswer;
    if (sent.outcome == TSoapOutcome::answered && !data.XMLDataAnswer.empty())
        return CheckAnswerSignature(data) ? TSoapOutcome::answered : TSoapOutcome::failed;
    return TSoapOutcome::failed;
}

bool TEET::TestEETServerCommunication(std::string_view Sender, std::string& testres) {
    testres.clear();
    // Cleared at the start of each test.
    lastAnswerCode_.reset();
    TEETXMLReqRespData data;
    if (!PrepareTestRequest(data)) return false;
    TEETInfo info;
    const TSoapOutcome sent = XMLRequestSendRec(Sender, data, info);
    if (sent == TSoapOutcome::answered) return CheckTestAnswer(data, testres);
    // Only a missing answer while the cancel flag is raised gets the cancellation text. Any other
    // failure reports the transport's own error text.
    if (sent == TSoapOutcome::noAnswer && SOAPCancelled(SOAPCancel))
        info.EETErrText = "Test byl přerušen uživatelem";
    fErrLink->AddError(kErrUniversal, "Chyba komunikace s EET serverem\r\n" + info.EETErrText);
    return false;
}

// ---- TEETCzech ----

std::string TEETCzech::GetProductionServerAddress() {
    return std::string(kEETProductionAddress);
}

bool TEETCzech::IsNeprodukcniProstredi() {
    // The address is lowercased, so case differences still match the two playground constants or
    // any address with the playground host prefix.
    const std::string addr = LowerCaseUtf8(fServerAddress);
    if (addr == kEETPlaygroundAddress || addr == kEETPlaygroundAddressV2) return true;
    return addr.starts_with("https://pg.eet.cz:443");
}

bool TEETCzech::ConfigReady() {
    if (!TEET::ConfigReady()) return false;
    std::string msg;
    if (!RegexWholeMatch(kDicPattern, fCfgDICPopl)) {
        msg = "EET: Chybné DIČ poplatníka [" + fCfgDICPopl + "]";
    } else if (!fCfgDICPover.empty() && !RegexWholeMatch(kDicPattern, fCfgDICPover)) {
        msg = "EET: Chybné DIČ pověřujícího poplatníka [" + fCfgDICPover + "]";
    } else if (!RegexWholeMatch(kPlacePattern, fCfgPlaceID)) {
        msg = "EET: Chybná identifikace prodejny [" + fCfgPlaceID + "]";
    }
    if (msg.empty()) return true;
    fErrLink->AddError(kErrUniversal, msg);
    return false;
}

bool TEETCzech::InitCzechTest() {
    // Fills the settings with the playground constants. The certificate name has no folder, so
    // when it is missing in the current folder it is looked up in CertSrchDir.
    InitEETServer(std::string(kEETPlaygroundAddress), "EET_CA1_Playground-CZ00000019.p12", "vxk",
                  "", "", 5000);
    InitCompany("CZ00000019", "", "123456", true, false);
    return ConfigReady();
}

}  // namespace tarvik
