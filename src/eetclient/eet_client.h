#pragma once
// The EET client: one taxpayer's connection settings, the sale registration request with its
// control codes, the exchange with the server, the answer and the EET test with its report.
// Errors: into the linked TErr; bool results say success.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/terr.h"
#include "crypto/signature_options.h"
#include "eetclient/bon_data.h"
#include "eetclient/req_resp_data.h"
#include "eetclient/soap_transport.h"
#include "eetclient/test_result.h"
#include "platform/clock.h"

namespace tarvik {

inline constexpr std::string_view kEETProductionAddress =
    "https://prod.eet.cz:443/eet/services/EETServiceSOAP/v3";
inline constexpr std::string_view kEETPlaygroundAddress =
    "https://pg.eet.cz:443/eet/services/EETServiceSOAP/v3";
inline constexpr std::string_view kEETPlaygroundAddressV2 =
    "https://pg.eet.cz:443/eet/services/EETServiceSOAP/v2";

// Status codes of an answer.
inline constexpr std::uint8_t kEETStatusConfirmed = 1;
inline constexpr std::uint8_t kEETStatusNotRegistered = 5;
inline constexpr std::uint8_t kEETStatusVerified = 6;
inline constexpr std::uint8_t kEETStatusVerifiedTest = 7;
inline constexpr std::uint8_t kEETStatusRejected = 10;

// What one sending produced.
struct TEETInfo {
    std::uint8_t EETModeUsed = 0;
    std::string EETPlaceID;
    std::string EETDICPopl;
    std::string EETDICPover;
    std::string EETPosID;
    std::string EETBonIDA;
    std::string EETBonNumber;
    TimePoint EETBonDateTime{};
    std::string EETBKP;
    std::string EETPKP;
    std::string EETFIK;
    std::string EETErrText;
    std::string EETWarnText;
    std::string InfoParams;
    double EETCelkTrzba = 0;
};

// Options of TestEETCert: bits.
using TCertCheckTypeOpts = unsigned;
inline constexpr TCertCheckTypeOpts cctTestExpiring = 1u << 0;
inline constexpr TCertCheckTypeOpts cctSkipDIC = 1u << 1;
inline constexpr TCertCheckTypeOpts cctSkipIssuer = 1u << 2;

class TEET : public TObjectErrLinkSet {
  public:
    // Links the error object, clears the settings and asks xmlsec for one-line Base64.
    explicit TEET(TErr& aErrLink);
    ~TEET() override;

    void Clear();

    virtual bool GetControlCodes(const TEETBonData& bon, std::string& BKP, std::string& PKP) = 0;
    virtual bool CheckTestAnswer(TEETXMLReqRespData& data, std::string& testres) = 0;
    virtual bool NotSupportedOperation();
    virtual bool BuildRequest(const TEETBonData& bon, const std::string& BKP, bool aNasledne,
                              TEETXMLReqRespData& data, const std::string& PKP) = 0;
    virtual bool ProcessAnswer(TEETXMLReqRespData& data, std::string& FIK, std::uint8_t& status,
                               std::string& warntext, std::string& errtext) = 0;
    virtual bool AnswerIsSigned(const std::string& answer);
    virtual std::string GetProductionServerAddress() = 0;
    virtual bool IsNeprodukcniProstredi() = 0;
    virtual bool ConfigReady();

    void InitEETServer(const std::string& aServerAddress, const std::string& aCertificatFileName,
                       const std::string& aPassword, const std::string& aCertAttrCheck,
                       const std::string& aResponseCertificateCAFileName, int aMDOTimeout);
    void InitCompany(const std::string& aDicPopl, const std::string& aDicPover,
                     const std::string& afPlaceID, bool aIsTaxPayer, bool aIsEasyMode);

    bool EETReady(const TEETBonData& bon, bool fIsNasledne);
    [[nodiscard]] bool PrepareTestRequest(TEETXMLReqRespData& data);
    [[nodiscard]] bool PrepareRequest(TEETBonData& bon, const std::string& BKP, bool aNasledne,
                                      TEETXMLReqRespData& data, const std::string& PKP);
    [[nodiscard]] bool SignRequest(TEETXMLReqRespData& data);
    [[nodiscard]] bool TestEETCrypt();
    // Answered when an answer came whose signature is valid or missing; an invalid one fails.
    TSoapOutcome XMLRequestSendRec(std::string_view Sender, TEETXMLReqRespData& data,
                                   TEETInfo& info);
    [[nodiscard]] bool TestEETServerCommunication(std::string_view Sender, std::string& testres);
    std::string TestEETCert(TCertCheckTypeOpts CertCheckTypeOpts,
                            const std::string& certfnoremptyforactual, const std::string& certpass,
                            const std::string& subidforcheck, const std::string& lineprefix,
                            int daysback);
    // The taxpayer test: certificate, signature, then the service with a test request.
    TTaxpayerTestResult TestEETServerConnect(std::string_view Sender);
    // The same with the report's text.
    [[nodiscard]] bool TestEETServerConnectRaw(std::string_view Sender, std::string& testres);

    // The signature check of an answer the transport brought.
    [[nodiscard]] bool CheckAnswerSignature(TEETXMLReqRespData& data);

    // Kept with the switches it reads; the program does not call it.
    bool EET_Enabled() const { return EET_EnabledGlobal && EET_EnabledSubject; }
    const std::string& ServerAddress() const { return fServerAddress; }
    std::string CertificateFileName();
    std::string ResponseCertificateCAFileName();
    // The password in plain text, for opening the certificate only.
    std::string CertPassword() const;
    // Kept for the client's full settings view; the program does not read these (tests do).
    const std::string& CfgDICPopl() const { return fCfgDICPopl; }
    const std::string& CfgDICPover() const { return fCfgDICPover; }
    const std::string& CfgPlaceID() const { return fCfgPlaceID; }
    bool IsTaxPayer() const { return fIsTaxPayer; }
    bool IsEasyMode() const { return fIsEasyMode; }
    int MDOTimeout() const { return fMDOTimeout; }

    bool EET_EnabledGlobal = false;
    bool EET_EnabledSubject = false;
    bool EET_ModOvereni = false;
    TSoapSenderMode SOAPSenderMode = ssmForceSendWinRest;
    std::string SOAPSenderIP;
    // Raised by another thread: the exchange with the server ends at once.
    TSOAPCancel SOAPCancel;
    std::string CertSrchDir;
    std::string CheckedCertsData;

  protected:
    // A file name as it is when it has a folder part and exists, else in CertSrchDir.
    std::string LookupFile(const std::string& name) const;

    std::string fServerAddress;
    std::string fCertificateFileNameActual;
    std::string fCertificateFileNameOri;
    std::string fCertAttrCheck;
    std::string fResponseCertificateCAFileNameActual;
    std::string fResponseCertificateCAFileNameOri;
    std::string fPasswordEncoded;
    int fMDOTimeout = 5000;
    TimePoint fCheckedCertsDate{};
    std::string fCfgDICPopl;
    std::string fCfgDICPover;
    bool fIsEasyMode = false;
    bool fIsTaxPayer = false;
    std::string fCfgPlaceID;
    std::optional<int> lastAnswerCode_;
};

class TEETCzech : public TEET {
  public:
    using TEET::TEET;

    bool GetControlCodes(const TEETBonData& bon, std::string& BKP, std::string& PKP) override;
    bool CheckTestAnswer(TEETXMLReqRespData& data, std::string& testres) override;
    bool BuildRequest(const TEETBonData& bon, const std::string& BKP, bool aNasledne,
                      TEETXMLReqRespData& data, const std::string& PKP) override;
    bool ProcessAnswer(TEETXMLReqRespData& data, std::string& FIK, std::uint8_t& status,
                       std::string& warntext, std::string& errtext) override;
    bool AnswerIsSigned(const std::string& answer) override;
    std::string GetProductionServerAddress() override;
    bool IsNeprodukcniProstredi() override;
    bool ConfigReady() override;

    // The published playground identity; returns ConfigReady.
    bool InitCzechTest();

  private:
    void BuildTrzba(const TEETBonData& bon, const std::string& BKP, bool aNasledne,
                    TEETXMLReqRespData& data, const std::string& PKP);

  public:
    // Comma-separated EET error codes that leave the status at 5 instead of 10.
    std::string EETCzechAllowedAnswerErrorsEasy;
};

// The PKP plaintext of a receipt: DIČ|premises|register|number|sale time|total.
std::string GetPKPText(const TEETBonData& bon);

// The 40 hexadecimal digits of the BKP digest as 8-8-8-8-8.
std::string FormatBKP(std::string_view hex40);

// Reads an answer: status, warning, result text and FIK. Errors (code 4) go to err. eetCode,
// when given, receives the code of the answer's Chyba when it is a whole number.
[[nodiscard]] bool ParseEETAnswer(const TEETCzech* client, TErr& err, const std::string& prefix,
                                  bool fTestAnswer, TEETXMLSignResult signResult,
                                  const std::string& answer, std::uint8_t& status,
                                  std::string& warntext, std::string& resulttext, std::string& FIK,
                                  std::optional<int>* eetCode = nullptr);

// The Czech text of an EET error code.
std::string EETErrorCodeText(int code);

// True when the answer's soapenv:Body carries a non-empty wsu:Id under exactly those prefixes.
bool EETAnswerHasSignedBody(const std::string& answer);

}  // namespace tarvik
