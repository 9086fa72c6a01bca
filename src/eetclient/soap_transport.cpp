/*
 * Sends a SOAP request and returns its answer by one of two paths. The direct path goes over HTTPS
 * with libcurl through TRESTBase. The helper path sends one checksummed line to a helper service
 * over TCP and reads one line back. SOAPSend and TSOAPSender::Send build a TSOAPCall and hand it
 * to Exchange, and SOAPExchangeByMode picks the path from the call's mode. Both paths watch the
 * same cancel flag and refuse answers over kMaxSoapAnswerBytes. The direct path turns its errors
 * into noAnswer results; the helper path can also throw ESOAPException on a malformed or refused
 * reply.
 */
#include "eetclient/soap_transport.h"

#include <curl/curl.h>
#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <mutex>

#include "app/folders.h"
#include "app/log.h"
#include "platform/clock.h"
#include "platform/crc32.h"
#include "platform/files.h"
#include "platform/ini_file.h"

namespace tarvik {

namespace {

// Scrambles the checksum of a helper line; the helper service uses the same value.
constexpr std::uint32_t kHelperCheckKey = 0x3A5C96E1u;

void EnsureCurlGlobal() {
    static std::once_flag once;
    // Runs once per process, when the first client is created.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlEasyFree {
    void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};
struct CurlSlistFree {
    void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};

// The answer's body as curl hands it over, up to its limit.
struct TBodyCollector {
    // Points at the response body, which Execute clears before each transfer.
    std::string* body;
    bool tooLarge = false;
};

// The limit test is written as n > limit - size so the sum cannot overflow, which relies on the
// body never exceeding the limit. Returning fewer bytes than curl handed over makes curl abort.
// Execute checks tooLarge first, so the size message wins over curl's error.
std::size_t CollectBody(char* ptr, std::size_t size, std::size_t nmemb, void* userdata) {
    auto* collector = static_cast<TBodyCollector*>(userdata);
    const std::size_t n = size * nmemb;
    if (n > kMaxSoapAnswerBytes - collector->body->size()) {
        collector->tooLarge = true;
        return 0;  // curl stops the transfer
    }
    collector->body->append(ptr, n);
    return n;
}

// Called by curl while it works, also while it waits for the server.
int StopWhenCancelled(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // Non-zero makes curl abort the transfer, which it reports as CURLE_ABORTED_BY_CALLBACK.
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// What the user is told first when the post failed; curl's own message follows it.
std::string CurlFailureReason(CURLcode rc, long osErrno, long timeoutMs) {
    // The OS errno ECONNREFUSED sets a refused connection apart from other connect failures. A
    // timeout names the configured limit.
    switch (rc) {
        case CURLE_OPERATION_TIMEDOUT:
            return SOAPTimeoutText(static_cast<int>(timeoutMs));
        case CURLE_COULDNT_CONNECT:
            return osErrno == ECONNREFUSED ? "Spojení odmítnuto"
                                           : "Spojení se serverem nelze navázat";
        case CURLE_PEER_FAILED_VERIFICATION:
            return "Certifikát serveru není důvěryhodný";
        case CURLE_COULDNT_RESOLVE_HOST:
            return "Adresu serveru nelze přeložit";
        case CURLE_SSL_CONNECT_ERROR:
            return "Zabezpečené spojení (TLS 1.2) se serverem nelze navázat";
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return "Neplatná adresa serveru";
        case CURLE_GOT_NOTHING:
            return "Server neposlal žádnou odpověď";
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return "Spojení se serverem bylo přerušeno";
        case CURLE_ABORTED_BY_CALLBACK:
            return std::string(kSoapCancelledText);
        default:
            return "Chyba spojení se serverem";
    }
}

// Base address (scheme://host:port/) and resource (path without query) of a URL.
void SplitUrl(const std::string& url, std::string& base, std::string& resource) {
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) throw std::runtime_error("Neplatná adresa " + url);
    const std::string scheme = url.substr(0, schemeEnd);
    const std::size_t hostStart = schemeEnd + 3;
    std::size_t pathStart = url.find_first_of("/?#", hostStart);
    if (pathStart == std::string::npos) pathStart = url.size();
    const std::string authority = url.substr(hostStart, pathStart - hostStart);
    std::string host = authority;
    std::string port;
    const std::size_t closing = authority.rfind(']');
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string::npos && (closing == std::string::npos || colon > closing)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) throw std::runtime_error("Neplatná adresa " + url);
    base = scheme + "://" + host + (port.empty() ? "" : ":" + port) + "/";
    std::string path = url.substr(pathStart);
    const std::size_t query = path.find_first_of("?#");
    if (query != std::string::npos) path.erase(query);
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    resource = path;
}

// Escapes the backslash, ';' as \s, CR and LF, so no field ever contains the separator ';' or the
// terminating '\r'. For example, "a;b" becomes "a\sb".
std::string EscapeHelperField(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case ';':
                out += "\\s";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Reverses EscapeHelperField. An unknown escape keeps the character after the backslash, and a
// lone trailing backslash stays as it is.
std::string UnescapeHelperField(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 's' ? ';' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
    }
    return out;
}

// Eight upper-case hex digits of the fields' CRC32 XORed with kHelperCheckKey. The buffer holds
// the 8 digits and the terminator.
std::string HelperCheckField(std::string_view rest) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", Crc32(rest) ^ kHelperCheckKey);
    return buf;
}

// Writes six fields in a fixed order, with the text fields escaped and the two numbers in decimal.
// ParseSOAPHelperLine reads them back in the same order.
std::string HelperFields(const TSOAPHelperData& d) {
    return EscapeHelperField(d.soapurl) + ";" + EscapeHelperField(d.soapaction) + ";" +
           std::to_string(d.soapTimeout) + ";" + std::to_string(d.soapintres) + ";" +
           EscapeHelperField(d.soaperrtext) + ";" + EscapeHelperField(d.soapdata);
}

// Closes the socket on every return path of the round trip. A negative fd from a failed socket()
// is not closed.
struct FdClose {
    int fd;
    ~FdClose() {
        if (fd >= 0) ::close(fd);
    }
};

// How a wait for the helper ended.
enum class THelperWait { ready, timedOut, cancelled, failed, tooLarge };

// The helper's line carries the answer with its backslashes and separators escaped: at most
// twice its size, and its other fields.
constexpr std::size_t kMaxHelperLineBytes = 2 * kMaxSoapAnswerBytes + 64 * 1024;

// Waits for events on the socket in short slices, so that a cancel ends the wait soon.
THelperWait WaitForHelper(int fd, short events, std::int64_t start, int timeoutMs,
                          const TSOAPCancel& cancel) {
    // Each poll lasts at most 50 ms, so a cancel is noticed within about that time. The deadline
    // counts from start and is shared by connect, send and receive, so timeoutMs bounds the whole
    // exchange. Example: a limit of 120 with 100 ms gone waits 20 ms. A poll that reports an error
    // or hang-up counts as ready, and the next socket call sees the error.
    constexpr std::int64_t kSliceMs = 50;
    while (true) {
        if (SOAPCancelled(cancel)) return THelperWait::cancelled;
        std::int64_t wait = kSliceMs;
        if (timeoutMs >= 0) {
            const std::int64_t left = timeoutMs - (TickCountMs() - start);
            if (left <= 0) return THelperWait::timedOut;
            wait = std::min(left, kSliceMs);
        }
        pollfd pfd{fd, events, 0};
        const int n = ::poll(&pfd, 1, static_cast<int>(wait));
        if (n > 0) return THelperWait::ready;
        if (n < 0 && errno != EINTR) return THelperWait::failed;
    }
}

// One TCP exchange with the helper in the calling thread, within timeoutMs (negative: no limit)
// and until the cancel flag is raised; answer is empty when nothing came.
THelperWait HelperRoundTrip(const std::string& host, int port, const std::string& line,
                            int timeoutMs, const TSOAPCancel& cancel, std::string& answer) {
    // Only the first address returned by getaddrinfo is tried.
    answer.clear();
    const std::int64_t start = TickCountMs();
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return THelperWait::failed;
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
    FdClose sock{
        ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK, found->ai_protocol)};
    if (sock.fd < 0) return THelperWait::failed;
    // A non-blocking connect usually reports EINPROGRESS. Its completion is awaited with POLLOUT,
    // and the outcome is read from SO_ERROR.
    if (::connect(sock.fd, found->ai_addr, found->ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return THelperWait::failed;
        const THelperWait connected = WaitForHelper(sock.fd, POLLOUT, start, timeoutMs, cancel);
        if (connected != THelperWait::ready) return connected;
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(sock.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return THelperWait::failed;
    }
    for (std::size_t sent = 0; sent < line.size();) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. A zero return, EAGAIN or EINTR
        // waits until the socket is writable again.
        const ssize_t n = ::send(sock.fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return THelperWait::failed;
        const THelperWait writable = WaitForHelper(sock.fd, POLLOUT, start, timeoutMs, cancel);
        if (writable != THelperWait::ready) return writable;
    }
    // Reads until a '\r' arrives, the peer closes or a receive error occurs. Bytes after the '\r'
    // in the same chunk stay in answer. Past kMaxHelperLineBytes the partial answer is dropped.
    while (answer.find('\r') == std::string::npos) {
        const THelperWait readable = WaitForHelper(sock.fd, POLLIN, start, timeoutMs, cancel);
        if (readable != THelperWait::ready) return readable;
        char buf[4096];
        const ssize_t n = ::recv(sock.fd, buf, sizeof buf, 0);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            break;
        }
        answer.append(buf, static_cast<std::size_t>(n));
        if (answer.size() > kMaxHelperLineBytes) {
            answer.clear();
            return THelperWait::tooLarge;
        }
    }
    // Also reached when the peer closed early. answer may then be empty or lack the '\r', which
    // the caller and ParseSOAPHelperLine deal with.
    return THelperWait::ready;
}

// What soapintres says, at the boundary of the helper's line.
TSoapOutcome HelperOutcome(int soapintres) {
    switch (soapintres) {
        case kSoapHelperAnswered:
            return TSoapOutcome::answered;
        case kSoapHelperNoAnswer:
            return TSoapOutcome::noAnswer;
        default:
            return TSoapOutcome::failed;
    }
}

TSoapResult SendSOAPHelper(const TSOAPCall& call) {
    GlobalLog().LogP(call.sender, 0, "Send Sender");
    // Only url, action, timeout and data are filled; soapintres and soaperrtext keep their
    // defaults.
    TSOAPHelperData request;
    request.soapurl = call.url;
    request.soapaction = call.action;
    request.soapTimeout = call.timeout;
    request.soapdata = call.data;
    std::string host;
    int port = 0;
    SplitSOAPHelperAddress(call.helperAddress, host, port);
    std::string answer;
    const THelperWait end =
        HelperRoundTrip(host, port, SOAPHelperLine(request), call.timeout, call.cancel, answer);
    if (end == THelperWait::cancelled)
        return {TSoapOutcome::noAnswer, {}, std::string(kSoapCancelledText)};
    if (end == THelperWait::timedOut)
        return {TSoapOutcome::noAnswer, {}, SOAPTimeoutText(call.timeout)};
    if (end == THelperWait::tooLarge)
        return {TSoapOutcome::noAnswer, {}, std::string(kSoapAnswerTooLargeText)};
    // A failed wait is not told apart from the others. With an empty answer, from a failed lookup,
    // a failed connect or a peer that closed without data, the service is reported as unreachable.
    if (answer.empty()) {
        return {TSoapOutcome::noAnswer,
                {},
                "Nelze se připojit k SOAP službě (" + host + ":" + std::to_string(port) + ")"};
    }
    TSOAPHelperData reply = ParseSOAPHelperLine(answer);
    // The unescaped data is held to the same limit as on the direct path. A reply marked
    // kSoapHelperRefused throws with the helper's text instead of returning.
    if (reply.soapdata.size() > kMaxSoapAnswerBytes)
        return {TSoapOutcome::noAnswer, {}, std::string(kSoapAnswerTooLargeText)};
    if (reply.soapintres == kSoapHelperRefused) throw ESOAPException(reply.soaperrtext);
    return {HelperOutcome(reply.soapintres), std::move(reply.soapdata),
            std::move(reply.soaperrtext)};
}

}  // namespace

std::string SOAPHelperLine(const TSOAPHelperData& data) {
    const std::string rest = HelperFields(data);
    // Line layout: checksum;url;action;timeout;intres;errtext;data;\r. The checksum covers the six
    // fields without the trailing ';'.
    return HelperCheckField(rest) + ";" + rest + ";\r";
}

TSOAPHelperData ParseSOAPHelperLine(std::string_view line) {
    const ESOAPException bad("Chybná data odpovědi SOAP služby");
    const std::size_t end = line.find('\r');
    // Requires a '\r' at index 10 or later with a ';' just before it, and a ';' at index 8 after
    // the eight checksum characters. rest runs from index 9 up to that final ';', and anything
    // after the '\r' is ignored.
    if (end == std::string_view::npos || end < 10 || line[end - 1] != ';') throw bad;
    const std::string_view check = line.substr(0, 8);
    if (line[8] != ';') throw bad;
    const std::string_view rest = line.substr(9, end - 10);
    if (HelperCheckField(rest) != check) throw bad;
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (true) {
        const std::size_t semi = rest.find(';', pos);
        parts.push_back(rest.substr(pos, semi == std::string_view::npos ? semi : semi - pos));
        if (semi == std::string_view::npos) break;
        pos = semi + 1;
    }
    // Exactly six parts are required. Escaped fields hold no ';', so the split on ';' is exact.
    if (parts.size() != 6) throw bad;
    auto number = [&](std::string_view s) {
        // The field must be a whole decimal int, optionally negative; "12a", an empty field or an
        // overflow throws.
        int v = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc() || p != s.data() + s.size()) throw bad;
        return v;
    };
    TSOAPHelperData d;
    d.soapurl = UnescapeHelperField(parts[0]);
    d.soapaction = UnescapeHelperField(parts[1]);
    d.soapTimeout = number(parts[2]);
    d.soapintres = number(parts[3]);
    d.soaperrtext = UnescapeHelperField(parts[4]);
    d.soapdata = UnescapeHelperField(parts[5]);
    return d;
}

void SplitSOAPHelperAddress(std::string_view address, std::string& host, int& port) {
    host = std::string(address);
    port = kSoapHelperDefaultPort;
    const std::size_t colon = address.rfind(':');
    if (colon != std::string_view::npos) {
        host = std::string(address.substr(0, colon));
        int p = 0;
        const std::string_view ps = address.substr(colon + 1);
        auto [ptr, ec] = std::from_chars(ps.data(), ps.data() + ps.size(), p);
        if (ec == std::errc() && ptr == ps.data() + ps.size() && p > 0) port = p;
    }
    if (host.empty()) host = std::string(kSoapHelperDefaultHost);
}

// ---- TRESTBase ----

struct TRESTBase::Impl {
    std::unique_ptr<CURL, CurlEasyFree> client;
    std::unique_ptr<Request> request;
    std::unique_ptr<Response> response;
    // The buffer is handed to curl as CURLOPT_ERRORBUFFER, so it must live as long as the handle;
    // Impl sits on the heap behind impl_.
    char errbuf[CURL_ERROR_SIZE] = {};
};

TRESTBase::TRESTBase() : impl_(std::make_unique<Impl>()) {}
TRESTBase::~TRESTBase() = default;

void TRESTBase::RequireBaseUrl() const {
    // RESTClient, RESTRequest and RESTResponse call this first, so none of them works until
    // BaseUrl is set.
    if (BaseUrl.empty()) throw std::runtime_error("Base Url Not Set");
}

void* TRESTBase::RESTClient() {
    RequireBaseUrl();
    // The handle is created once and reused. Options set here last for its whole life, while
    // Execute sets the per-request ones on every call.
    if (!impl_->client) {
        EnsureCurlGlobal();
        impl_->client.reset(curl_easy_init());
        if (!impl_->client) throw std::runtime_error("HTTP klienta nelze vytvořit");
        CURL* c = impl_->client.get();
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, impl_->errbuf);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        // The request carries the certificate and the taxpayer's data: never in clear, also
        // not after a redirect.
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        // Minimum and maximum are both TLS 1.2, so only TLS 1.2 can be negotiated. Peer and host
        // name verification are on.
        curl_easy_setopt(c, CURLOPT_SSLVERSION,
                         static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                             static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    }
    return impl_->client.get();
}

TRESTBase::Request& TRESTBase::RESTRequest() {
    RequireBaseUrl();
    if (!impl_->request) impl_->request = std::make_unique<Request>();
    return *impl_->request;
}

TRESTBase::Response& TRESTBase::RESTResponse() {
    RequireBaseUrl();
    if (!impl_->response) impl_->response = std::make_unique<Response>();
    return *impl_->response;
}

void TRESTBase::Execute() {
    CURL* c = static_cast<CURL*>(RESTClient());
    Request& req = RESTRequest();
    Response& resp = RESTResponse();
    // Steps run in this order: fresh response, URL and body, headers, timeout, CA blob, write and
    // cancel hooks, perform, status. POSTFIELDS reads req.body in place, so req.body must stay
    // unchanged until curl_easy_perform returns.
    resp = Response{};
    const std::string url = BaseUrl + req.resource;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    // The content type is our only header; the expectation header is curl's and goes.
    std::unique_ptr<curl_slist, CurlSlistFree> headers;
    const std::string headerLines[] = {"Content-Type: " + req.contentType, "Expect:"};
    for (const std::string& h : headerLines) {
        // curl_slist_append returns the list head, or null and leaves the list untouched.
        // Releasing before reset keeps the list from being freed when the head returned is the
        // same pointer.
        curl_slist* next = curl_slist_append(headers.get(), h.c_str());
        if (next == nullptr) throw std::runtime_error("HTTP hlavičky nelze sestavit");
        (void)headers.release();
        headers.reset(next);
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // A negative timeoutMs sets no curl timeout.
    if (req.timeoutMs >= 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, req.timeoutMs);
    std::string caPem;
    if (!TrustedCAFile.empty()) {
        std::string readError;
        auto bytes = ReadFileBytes(TrustedCAFile, &readError);
        if (!bytes) throw std::runtime_error("TrustedCAFile " + TrustedCAFile + ": " + readError);
        caPem = std::move(*bytes);
        // CURL_BLOB_NOCOPY makes curl read caPem in place, so caPem must outlive
        // curl_easy_perform; it is a local of this call.
        curl_blob blob{caPem.data(), caPem.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    }
    TBodyCollector collector{&resp.body};
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &collector);
    if (Cancel) {
        // A cancel raised before the transfer stops before any connection. The progress hook is
        // installed only when a cancel flag exists.
        if (Cancel->load()) throw std::runtime_error(std::string(kSoapCancelledText));
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &StopWhenCancelled);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, Cancel.get());
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    // Cleared so a message left by an earlier transfer on the reused handle is not reported for
    // this one.
    impl_->errbuf[0] = '\0';
    const CURLcode rc = curl_easy_perform(c);
    // The header list is freed at the end of this scope, so the handle must stop pointing at it.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    if (collector.tooLarge) {
        resp.body.clear();
        throw std::runtime_error(std::string(kSoapAnswerTooLargeText));
    }
    if (rc != CURLE_OK) {
        long osErrno = 0;
        curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &osErrno);
        const std::string detail =
            impl_->errbuf[0] != '\0' ? std::string(impl_->errbuf) : curl_easy_strerror(rc);
        throw std::runtime_error(CurlFailureReason(rc, osErrno, req.timeoutMs) + " (" + detail +
                                 ")");
    }
    // Execute does not judge the HTTP status; it only stores it.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &resp.status);
}

// ---- senders ----

TSoapResult TSOAPSenderDirect::SendWinRest(std::string_view Sender, const std::string& url,
                                           const std::string& data, int fTimeout,
                                           const TSOAPCancel& cancel) {
    // Any std::exception, from the URL split to a curl error, becomes a noAnswer result carrying
    // its message. On success the body comes back as answered, whatever the HTTP status.
    GlobalLog().LogP(Sender, 0, "SendWinRest Direct");
    try {
        std::string base;
        std::string resource;
        SplitUrl(url, base, resource);
        TRESTBase rest;
        rest.BaseUrl = base;
        rest.TrustedCAFile = SettingsTrustedCAFile();
        rest.Cancel = cancel;
        TRESTBase::Request& req = rest.RESTRequest();
        req.resource = resource;
        // A negative fTimeout leaves req.timeoutMs at its default.
        if (fTimeout >= 0) req.timeoutMs = fTimeout;
        GlobalLog().LogP(Sender, 0, "SendWinRest Direct Exec");
        req.body = data;
        req.contentType = "application/soap+xml";
        rest.Execute();
        TSoapResult result{TSoapOutcome::answered, std::move(rest.RESTResponse().body), {}};
        GlobalLog().LogP(Sender, 0, "SendWinRest Direct Done");
        return result;
    } catch (const std::exception& e) {
        GlobalLog().LogException(Sender, e, 101, "SendWinRest Direct Error:");
        return {TSoapOutcome::noAnswer, {}, e.what()};
    }
}

TSoapResult SOAPExchangeByMode(const TSOAPCall& call) {
    switch (call.mode) {
        case ssmForceSendWinRest:
            return TSOAPSenderDirect().SendWinRest(call.sender, call.url, call.data, call.timeout,
                                                   call.cancel);
        case ssmForceUseSOAPHelper:
            return SendSOAPHelper(call);
    }
    // A mode value outside the switch gives a failed result.
    return {TSoapOutcome::failed, {}, "SOAP Sender Mode Unknown"};
}

TSoapResult TSOAPSender::Send(std::string_view Sender, const std::string& url,
                              const std::string& data, const std::string& fSoapAction,
                              int fTimeout) {
    // A cancel raised before sending returns without any exchange.
    if (SOAPCancelled(Cancel)) return {TSoapOutcome::noAnswer, {}, std::string(kSoapCancelledText)};
    return Exchange({std::string(Sender), SoapSenderMode, SOAPHelperIP, url, data, fSoapAction,
                     fTimeout, Cancel});
}

TSoapResult SOAPSend(std::string_view Sender, const std::string& url, const std::string& data,
                     const std::string& soapHelperIP, TSoapSenderMode mode, int timeoutMs,
                     const std::string& soapAction, const TSOAPCancel& cancel) {
    // Any std::exception from sending becomes a failed result with its message.
    try {
        TSOAPSender sender;
        sender.SoapSenderMode = mode;
        sender.SOAPHelperIP = soapHelperIP;
        sender.Cancel = cancel;
        return sender.Send(Sender, url, data, soapAction, timeoutMs);
    } catch (const std::exception& e) {
        return {TSoapOutcome::failed, {}, e.what()};
    }
}

std::string SOAPTimeoutText(int timeoutMs) {
    if (timeoutMs < 0) return "Server neodpověděl včas";
    // Rounds up to whole seconds: 1 ms gives "1 s", 30000 gives "30 s" and 30001 gives "31 s". A
    // negative limit gives a text without a number.
    return "Server neodpověděl do " + std::to_string((timeoutMs + 999) / 1000) + " s";
}

std::string SettingsTrustedCAFile() {
    const std::string& ini = IniFileName();
    // Empty when there is no ini file or no EET/TrustedCAFile value. Otherwise directory macros
    // are replaced and the path is expanded against APPDIR().
    if (ini.empty()) return {};
    const std::string value = IniFile(ini).ReadString("EET", "TrustedCAFile");
    if (value.empty()) return {};
    return ExpandPath(ReplaceDirMacros(value), APPDIR());
}

}  // namespace tarvik
