#pragma once
// The working record of one EET exchange: the request through signing and sending, the answer
// and the outcome of its signature check.
#include <string>

#include "crypto/signature_options.h"
#include "platform/clock.h"

namespace tarvik {

enum TEETXMLDataMode { exdNormal, exdTestMode };

enum TEETXMLSignResult { exsNone, exsMissing, exsValid, exsInvalid, exsSignTestDisabled };

// Naming data of optional message files (not used by this program).
struct TEETSaveInfo {
    std::string SubDir;
    std::string SubDir2;
    std::string FileNameID;
    TimePoint FileNameDateTime{};
};

struct TEETXMLReqRespData {
    TEETXMLDataMode EETXMLDataMode = exdNormal;
    TEETSaveInfo EETSaveInfo;
    std::string RequestIDMainPart;
    std::string DataNodeNameRequest;
    std::string XMLDataRequest;
    std::string SoapAction;
    std::string DataNodeNameAnswer;
    std::string XMLDataAnswer;
    TEETXMLSignResult XMLDataAnswerSign = exsNone;
    std::string XMLSignDataNameSpace;
    TXMLSignatureSet XMLSignatureSet;

    // Resets the record; fClearSaveInfo resets the naming data too.
    void ClearReqResp(bool fClearSaveInfo);
};

// How EET messages are signed: RSA-SHA256 over a SHA-256 digest, the certificate in the binary
// security token, the signature elements under the prefix "ds".
TXMLSignatureSet EETSignatureSet();

}  // namespace tarvik
