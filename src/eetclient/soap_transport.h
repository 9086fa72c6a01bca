#pragma once
// Delivery of a signed SOAP request to the EET endpoint: a direct HTTPS post (libcurl, HTTPS and
// TLS 1.2 only, peer and host verified), or the hand-over to a local SOAP helper service over
// TCP. Every exchange runs in the calling thread and ends within its time limit or at a cancel,
// so no thread of an exchange outlives it.
// Errors: a TSoapResult with the error text; the helper exchange raises ESOAPException inside.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvik {

// A fixed type: a mode of any value is defined, and the sender reports it as unknown.
// The SOAP helper mode is kept for a local helper service; the program never selects it.
enum TSoapSenderMode : int { ssmForceSendWinRest = 0, ssmForceUseSOAPHelper = 1 };

// How an exchange ended, the same at every transport level.
enum class TSoapOutcome {
    answered,  // an answer came (may be empty)
    noAnswer,  // connection, TLS, HTTP failure, time-out or cancel
    failed,    // other failure: unknown mode, the helper refused, an exception outside the post
};

// What an exchange gives back: the answer text, and the failure's message (the helper may send
// a text with its answer too).
struct TSoapResult {
    TSoapOutcome outcome = TSoapOutcome::failed;
    std::string answer;
    std::string error;
};

// Raised by another thread (the window's) to end an exchange soon; the exchange looks at it
// while it waits.
using TSOAPCancel = std::shared_ptr<std::atomic<bool>>;
inline bool SOAPCancelled(const TSOAPCancel& cancel) {
    return cancel && cancel->load();
}
// The error text of an exchange ended by its cancel flag.
inline constexpr std::string_view kSoapCancelledText = "Přerušeno uživatelem";

// An answer of the service is a few kB; reading stops past this size, whatever the server sends.
inline constexpr std::size_t kMaxSoapAnswerBytes = 1024 * 1024;
// The error text of an answer that grew past it.
inline constexpr std::string_view kSoapAnswerTooLargeText =
    "Odpověď serveru je větší než 1 MiB (odpověď EET má jen několik kB), čtení bylo zastaveno: "
    "zkontrolujte adresu EET serveru";

// "Server neodpověděl do N s": the failure text of a time limit of timeoutMs (negative: none).
std::string SOAPTimeoutText(int timeoutMs);

inline constexpr std::string_view kSoapHelperDefaultHost = "127.0.0.1";
inline constexpr int kSoapHelperDefaultPort = 22709;

// Failures of the SOAP helper exchange.
class ESOAPException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The numbers of soapintres on the helper's line. The helper refuses with 0; a number not
// listed here counts as a failure.
inline constexpr int kSoapHelperAnswered = 1;
inline constexpr int kSoapHelperNoAnswer = -4;
inline constexpr int kSoapHelperRefused = 0;

// One request or answer of the SOAP helper mode.
struct TSOAPHelperData {
    std::string soapurl;
    std::string soapaction;
    int soapTimeout = 0;
    int soapintres = 0;
    std::string soaperrtext;
    std::string soapdata;
};

// The helper's line: check field ";" six fields ";" CR. Text fields carry no CR and no ";".
std::string SOAPHelperLine(const TSOAPHelperData& data);
// Reads a line of that layout; raises ESOAPException "Chybná data odpovědi SOAP služby".
TSOAPHelperData ParseSOAPHelperLine(std::string_view line);
// Host and port of a helper address "host[:port]" with the defaults filled in.
void SplitSOAPHelperAddress(std::string_view address, std::string& host, int& port);

// Owner of the HTTP objects of one post. Asking for them while BaseUrl is empty raises
// "Base Url Not Set".
class TRESTBase {
  public:
    TRESTBase();
    ~TRESTBase();
    TRESTBase(const TRESTBase&) = delete;
    TRESTBase& operator=(const TRESTBase&) = delete;

    std::string BaseUrl;
    std::string LogDataFileName;  // kept with the settings; the program does not read it
    // A CA file trusted besides the system's store (PEM); empty: the system's store only.
    std::string TrustedCAFile;
    // Ends Execute when raised: curl looks at it about once a second or more often.
    TSOAPCancel Cancel;

    struct Request {
        std::string resource;  // path below BaseUrl
        std::string body;
        std::string contentType;
        long timeoutMs = -1;  // negative: the client's default
    };
    struct Response {
        long status = 0;
        std::string body;
    };

    void* RESTClient();  // the CURL easy handle, set up with BaseUrl and TLS 1.2 only
    Request& RESTRequest();
    Response& RESTResponse();

    // POST of RESTRequest to BaseUrl + resource; the body lands in RESTResponse. Raises
    // std::runtime_error on a connection, TLS or time-out failure or a cancel: the reason in
    // Czech, then the HTTP client's own message in brackets.
    void Execute();

  private:
    void RequireBaseUrl() const;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class TSOAPSenderDirect {
  public:
    virtual ~TSOAPSenderDirect() = default;
    // Direct HTTPS post: answered, or no answer with the failure's message.
    TSoapResult SendWinRest(std::string_view Sender, const std::string& url,
                            const std::string& data, int fTimeout, const TSOAPCancel& cancel = {});
};

// The arguments of one exchange.
struct TSOAPCall {
    std::string sender;
    TSoapSenderMode mode = ssmForceSendWinRest;
    std::string helperAddress;
    std::string url;
    std::string data;
    std::string action;
    int timeout = -1;
    TSOAPCancel cancel;
};

// Performs one exchange in the calling thread.
using TSOAPExchange = std::function<TSoapResult(const TSOAPCall& call)>;

// The exchange of the call's mode: SendWinRest, the SOAP helper, or failed with
// "SOAP Sender Mode Unknown".
TSoapResult SOAPExchangeByMode(const TSOAPCall& call);

class TSOAPSender : public TSOAPSenderDirect {
  public:
    TSoapSenderMode SoapSenderMode = ssmForceSendWinRest;
    std::string SOAPHelperIP;
    TSOAPCancel Cancel;
    // The exchange performed; tests put their own here.
    TSOAPExchange Exchange = SOAPExchangeByMode;

    // The exchange in the calling thread; it keeps the time limit fTimeout (ms, negative: none)
    // itself and ends with no answer when Cancel is raised (kSoapCancelledText, also at once
    // when it is raised before). What the exchange raises goes on to the caller.
    TSoapResult Send(std::string_view Sender, const std::string& url, const std::string& data,
                     const std::string& fSoapAction, int fTimeout);
};

// The client's entry: creates a TSOAPSender and sends; an exception fails with its message.
TSoapResult SOAPSend(std::string_view Sender, const std::string& url, const std::string& data,
                     const std::string& soapHelperIP, TSoapSenderMode mode, int timeoutMs,
                     const std::string& soapAction, const TSOAPCancel& cancel = {});

// The trusted CA file of the settings file (section "EET", key TrustedCAFile), resolved against
// the program folder; empty when not set.
std::string SettingsTrustedCAFile();

}  // namespace tarvik
