/*
 * Tests the SOAP transport layer. TSOAPSender hands each call to its Exchange function in the
 * calling thread and checks a shared cancel flag first. SOAPSend picks the route by mode: a helper
 * reached over loopback TCP with a one-line format, or a direct HTTPS post that trusts the CA
 * named under EET/TrustedCAFile in the ini file. Loopback sockets stand in for unreachable, silent
 * or one-shot helpers, and a local TLS service stands in for the server. On every route, cancel,
 * timeouts and answers over kMaxSoapAnswerBytes end as noAnswer with fixed texts.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>

#include "app/folders.h"
#include "eet_test_env.h"
#include "eetclient/soap_transport.h"
#include "platform/clock.h"
#include "platform/ini_file.h"

namespace tarvik {
namespace {

using namespace std::chrono_literals;

// A loopback port on which nobody listens.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Value-initialisation leaves sin_port at zero, so bind asks the kernel for any free loopback
    // port.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    // The socket never listened and is now closed, so a later connect to this port is expected to
    // be refused.
    return ntohs(addr.sin_port);
}

// The exchange runs in the calling thread and has ended when Send returns, also when it took
// longer than the limit: it keeps the limit itself, and nothing of it is left running.
TEST(SoapSender, TheExchangeRunsInTheCallingThreadAndEndsBeforeSendReturns) {
    // A timeout of -1 means no limit. With overrun set, the exchange moves the overridden clock
    // 5001 ms forward, one past the 5000 ms limit, and Send must still return the exchange's own
    // answer.
    const struct {
        const char* name;
        int timeout;
        bool overrun;
    } cases[] = {
        {"no limit", -1, false},
        {"within the limit", 5000, false},
        {"past the limit", 5000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedClockOverride clock(std::chrono::system_clock::now());
        struct Seen {
            std::atomic<bool> ended{false};
            std::thread::id thread;
            int timeout = 0;
        };
        // Kept in a shared_ptr so the copy held by Exchange keeps Seen alive even if the exchange
        // outlived Send.
        auto seen = std::make_shared<Seen>();
        TSOAPSender sender;
        sender.Exchange = [seen, &clock, c](const TSOAPCall& call) {
            seen->thread = std::this_thread::get_id();
            seen->timeout = call.timeout;
            if (c.overrun) clock.Advance(5001ms);
            // If Send returned before the exchange ended, this pause would leave ended false when
            // the checks below run.
            std::this_thread::sleep_for(20ms);
            seen->ended = true;
            return TSoapResult{TSoapOutcome::answered, "answer", "text"};
        };
        const TSoapResult r = sender.Send("T", "https://x/", "data", "A", c.timeout);
        EXPECT_EQ(r.outcome, TSoapOutcome::answered);
        EXPECT_TRUE(seen->ended.load());
        EXPECT_EQ(seen->thread, std::this_thread::get_id());
        // Send passes the limit on unchanged in call.timeout and leaves keeping it to the
        // exchange.
        EXPECT_EQ(seen->timeout, c.timeout);
        EXPECT_EQ(r.answer, "answer");
        EXPECT_EQ(r.error, "text");
    }
}

TEST(SoapSender, RaisedCancelAndExceptionsReachTheCaller) {
    auto ran = std::make_shared<std::atomic<bool>>(false);
    TSOAPSender sender;
    // The thrown exception must pass through Send unchanged, not be turned into a failed result.
    sender.Exchange = [ran](const TSOAPCall&) -> TSoapResult {
        ran->store(true);
        throw std::runtime_error("boom");
    };
    EXPECT_THROW(sender.Send("T", "https://x/", "data", "A", 5000), std::runtime_error);
    EXPECT_TRUE(ran->load());

    ran->store(false);
    // The flag is already raised before Send, so Exchange must not run at all and the result
    // carries the fixed cancel text.
    sender.Cancel = std::make_shared<std::atomic<bool>>(true);
    const TSoapResult r = sender.Send("T", "https://x/", "data", "A", 5000);
    EXPECT_EQ(r.outcome, TSoapOutcome::noAnswer);
    EXPECT_FALSE(ran->load());
    EXPECT_EQ(r.answer, "");
    EXPECT_EQ(r.error, kSoapCancelledText);
}

TEST(SoapSender, TimeoutTexts) {
    EXPECT_EQ(SOAPTimeoutText(5000), "Server neodpověděl do 5 s");
    // Milliseconds become whole seconds, so 1500 ms reads as 2 s. A negative limit gets the
    // wording without a number.
    EXPECT_EQ(SOAPTimeoutText(1500), "Server neodpověděl do 2 s");
    EXPECT_EQ(SOAPTimeoutText(120000), "Server neodpověděl do 120 s");
    EXPECT_EQ(SOAPTimeoutText(-1), "Server neodpověděl včas");
}

TEST(SoapSender, UnknownModeAndUnreachableHelper) {
    TSOAPCall call;
    // Seven is not one of the enumerated modes, so SOAPExchangeByMode reports failed with the
    // fixed English text.
    call.mode = static_cast<TSoapSenderMode>(7);
    const TSoapResult unknown = SOAPExchangeByMode(call);
    EXPECT_EQ(unknown.outcome, TSoapOutcome::failed);
    EXPECT_EQ(unknown.error, "SOAP Sender Mode Unknown");

    // Connecting to the closed port is refused. The result is noAnswer, and the Czech text names
    // the helper address as given.
    const int port = ClosedPort();
    const TSoapResult unreachable =
        SOAPSend("T", "https://x/", "d", "127.0.0.1:" + std::to_string(port), ssmForceUseSOAPHelper,
                 2000, "A");
    EXPECT_EQ(unreachable.outcome, TSoapOutcome::noAnswer);
    EXPECT_EQ(unreachable.error,
              "Nelze se připojit k SOAP službě (127.0.0.1:" + std::to_string(port) + ")");
}

// A helper that takes the connection and never answers: the calling thread keeps the limit and
// sees the user's cancel.
TEST(SoapSender, SilentHelperTimesOutOrIsCancelled) {
    // The listener accepts the connection but never answers, so only the time limit or the cancel
    // can end the wait.
    test::LoopbackListener silent;
    const std::string address = "127.0.0.1:" + std::to_string(silent.Port());
    const TSoapResult late =
        SOAPSend("T", "https://x/", "d", address, ssmForceUseSOAPHelper, 300, "A");
    EXPECT_EQ(late.outcome, TSoapOutcome::noAnswer);
    EXPECT_EQ(late.error, SOAPTimeoutText(300));

    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // With no limit (-1), the exchange would wait forever; the flag raised from this thread after
    // 100 ms must end it.
    std::thread user([cancel] {
        std::this_thread::sleep_for(100ms);
        cancel->store(true);
    });
    const TSoapResult cancelled =
        SOAPSend("T", "https://x/", "d", address, ssmForceUseSOAPHelper, -1, "A", cancel);
    EXPECT_EQ(cancelled.outcome, TSoapOutcome::noAnswer);
    user.join();
    EXPECT_EQ(cancelled.error, kSoapCancelledText);
    // The connection did reach the listener, so the wait that was cancelled was for the answer,
    // not for connecting.
    EXPECT_TRUE(silent.Connected());
}

// A helper on loopback that takes one connection, reads the request line and sends reply.
class OneReplyHelper {
  public:
    // Listens on a kernel-chosen loopback port with a backlog of one. The thread accepts one
    // client, reads up to the first '\r', which ends a helper line, and then sends the whole
    // reply.
    explicit OneReplyHelper(std::string reply) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(fd_, 1), 0);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // The thread reads fd_ through this, so fd_ and port_ are set before it starts.
        thread_ = std::thread([this, reply = std::move(reply)] {
            const int conn = ::accept(fd_, nullptr, nullptr);
            // accept fails here when the destructor shuts the socket down before any client came,
            // and the thread simply ends.
            if (conn < 0) return;
            // Reads one byte at a time so nothing past the '\r' is consumed; the loop also stops
            // at end of stream or an error.
            for (char ch = 0; ch != '\r' && ::recv(conn, &ch, 1, 0) == 1;) {
            }
            // send may write only part of the buffer, so the loop resends the rest. MSG_NOSIGNAL
            // turns a client that has already closed into an error rather than a SIGPIPE that
            // would end the test process.
            for (std::size_t sent = 0; sent < reply.size();) {
                const ssize_t n =
                    ::send(conn, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(conn);
        });
    }
    // The shutdown wakes an accept that is still waiting, so the join cannot hang when no client
    // ever connected.
    ~OneReplyHelper() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// The helper's answer has the same limit as one read directly, also when its line never ends.
TEST(SoapSender, HelperAnswerPastTheLimitIsNotRead) {
    // Builds a well-formed helper reply marked answered whose soapdata holds size bytes.
    const auto line = [](std::size_t size) {
        TSOAPHelperData reply;
        reply.soapintres = kSoapHelperAnswered;
        reply.soapdata = std::string(size, 'a');
        return SOAPHelperLine(reply);
    };
    // Exactly kMaxSoapAnswerBytes is read, one byte more is refused, and a reply with no '\r' at
    // four times the limit is refused too, so reading never waits for a line end past the limit.
    const struct {
        const char* name;
        std::string reply;
        bool read;
    } cases[] = {
        {"at the limit", line(kMaxSoapAnswerBytes), true},
        {"one byte more", line(kMaxSoapAnswerBytes + 1), false},
        {"a line that never ends", std::string(4 * kMaxSoapAnswerBytes, 'a'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OneReplyHelper helper(c.reply);
        const TSoapResult r =
            SOAPSend("T", "https://x/", "d", helper.Address(), ssmForceUseSOAPHelper, 5000, "A");
        EXPECT_EQ(r.outcome, c.read ? TSoapOutcome::answered : TSoapOutcome::noAnswer);
        // A refused answer is dropped entirely, not cut to the limit.
        EXPECT_EQ(r.answer.size(), c.read ? kMaxSoapAnswerBytes : 0u);
        if (!c.read) {
            EXPECT_EQ(r.error, kSoapAnswerTooLargeText);
        }
    }
}

TEST(SoapHelper, LineRoundTripCheckAndAddresses) {
    // The action, error text and data hold ';', '\r' and '\\'. The line still has a single '\r',
    // at its end, and exactly seven ';', so these characters inside fields are escaped when
    // written and restored when parsed.
    TSOAPHelperData d{"https://h:443/p", "Act;ion", 5000, 1, "err\rtext", "a;b\r\nc\\s"};
    const std::string line = SOAPHelperLine(d);
    EXPECT_EQ(line.find('\r'), line.size() - 1);
    EXPECT_TRUE(line.ends_with(";\r"));
    EXPECT_EQ(std::count(line.begin(), line.end(), ';'), 7);
    const TSOAPHelperData back = ParseSOAPHelperLine(line);
    EXPECT_EQ(back.soapurl, d.soapurl);
    EXPECT_EQ(back.soapaction, d.soapaction);
    EXPECT_EQ(back.soapTimeout, 5000);
    EXPECT_EQ(back.soapintres, 1);
    EXPECT_EQ(back.soaperrtext, d.soaperrtext);
    EXPECT_EQ(back.soapdata, d.soapdata);

    std::string tampered = line;
    // Changing one character must make the parse throw, so the line carries a check over its
    // content.
    tampered[12] = tampered[12] == 'x' ? 'y' : 'x';
    // The cases are a line with one character flipped, a line missing its final ';', text that is
    // not a helper line, and an empty string; each must throw ESOAPException.
    for (const std::string& bad : {tampered, line.substr(0, line.size() - 2) + "\r",
                                   std::string("garbage\r"), std::string()}) {
        EXPECT_THROW(ParseSOAPHelperLine(bad), ESOAPException) << bad;
    }

    const struct {
        const char* address;
        const char* host;
        int port;
    } addresses[] = {
        {"", "127.0.0.1", 22709},        {"10.0.0.5", "10.0.0.5", 22709},
        {"helper:1234", "helper", 1234}, {":1234", "127.0.0.1", 1234},
        {"helper:", "helper", 22709},
    };
    for (const auto& a : addresses) {
        std::string host;
        int port = 0;
        SplitSOAPHelperAddress(a.address, host, port);
        EXPECT_EQ(host, a.host) << a.address;
        EXPECT_EQ(port, a.port) << a.address;
    }
}

// Each of the three accessors throws until BaseUrl is set. After that, the client exists and a new
// request has no time limit (-1).
TEST(RestBase, ObjectsNeedTheBaseUrl) {
    TRESTBase rest;
    EXPECT_THROW(
        {
            try {
                rest.RESTClient();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Base Url Not Set");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_THROW(rest.RESTRequest(), std::runtime_error);
    EXPECT_THROW(rest.RESTResponse(), std::runtime_error);
    rest.BaseUrl = "https://localhost:1/";
    EXPECT_NE(rest.RESTClient(), nullptr);
    EXPECT_EQ(rest.RESTRequest().timeoutMs, -1);
}

class HttpsPost : public ::testing::Test {
  protected:
    // Members are built in declaration order: the certificates go into the temp folder, and the
    // service uses those certificates. The service answers "answer to " followed by the request
    // body.
    HttpsPost()
        : certs_(folders_.Dir()),
          service_(certs_, [](const std::string& body) { return "answer to " + body; }) {}
    void TrustTestCA() {
        // Points the direct sender at the test CA; without this key, the service's certificate is
        // not trusted.
        EXPECT_TRUE(IniFile(IniFileName()).WriteString("EET", "TrustedCAFile", certs_.caPem));
    }

    test::AppFoldersInTemp folders_;
    test::EetCerts certs_;
    test::LocalEetService service_;
};

TEST_F(HttpsPost, PostsTheTextWithItsContentTypeOnly) {
    TrustTestCA();
    const TSoapResult direct =
        TSOAPSenderDirect().SendWinRest("T", service_.Url() + "?wsdl", "<x/>", 5000);
    EXPECT_EQ(direct.outcome, TSoapOutcome::answered) << direct.error;
    EXPECT_EQ(direct.answer, "answer to <x/>");
    EXPECT_EQ(direct.error, "");
    const test::SeenRequest seen = service_.LastRequest();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/eet/services/EETServiceSOAP/v3");
    EXPECT_EQ(seen.contentType, "application/soap+xml");
    EXPECT_FALSE(seen.hasSoapAction);

    // The same through the client's entry, which is given the action.
    const TSoapResult entry =
        SOAPSend("T", service_.Url(), "<y/>", "", ssmForceSendWinRest, 5000, "OdeslaniTrzby");
    EXPECT_EQ(entry.outcome, TSoapOutcome::answered);
    EXPECT_EQ(entry.answer, "answer to <y/>");
    // SOAPSend receives an action but still sends no SOAPAction header on this route.
    EXPECT_FALSE(service_.LastRequest().hasSoapAction);
}

// Each failure says first in Czech what went wrong, then what curl said.
TEST_F(HttpsPost, FailuresSayWhyInCzech) {
    TrustTestCA();
    std::string byAddress = service_.Url();
    byAddress.replace(byAddress.find("localhost"), 9, "127.0.0.1");
    const std::string closed = "https://localhost:" + std::to_string(ClosedPort()) + "/eet";
    // Whatever the scheme, nothing but a TLS connection may leave.
    const test::LoopbackListener plain;
    // Any connection to this plain listener would show up in Connected(), which must stay false at
    // the end.
    const std::string plainAt = "127.0.0.1:" + std::to_string(plain.Port()) + "/eet";
    const struct {
        const char* name;
        std::string url;
        bool trustCA;
        std::string reason;
    } cases[] = {
        // The service's CA is not in the system's store.
        {"untrusted CA", service_.Url(), false, "Certifikát serveru není důvěryhodný ("},
        // Right CA, wrong name: "127.0.0.1" is not in the service's certificate.
        {"name not in the certificate", byAddress, true, "Certifikát serveru není důvěryhodný ("},
        {"nobody listening", closed, true, "Spojení odmítnuto ("},
        {"unknown host", "https://nonexistent.invalid:443/eet", true,
         "Adresu serveru nelze přeložit ("},
        {"plain http", "http://" + plainAt, true, "Neplatná adresa serveru ("},
        {"plain http in capitals", "HTTP://" + plainAt, true, "Neplatná adresa serveru ("},
        {"ftp", "ftp://" + plainAt, true, "Neplatná adresa serveru ("},
        {"a scheme curl does not know", "gopher://" + plainAt, true, "Neplatná adresa serveru ("},
        {"no scheme", plainAt, true, "Neplatná adresa " + plainAt},
        {"no host in a file address", "file:///etc/passwd", true,
         "Neplatná adresa file:///etc/passwd"},
        {"no address", "no url", true, "Neplatná adresa no url"},
        {"no host", "https:///path", true, "Neplatná adresa https:///path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets or removes the trust anew, so the untrusted case does not carry over to
        // the next one.
        if (c.trustCA)
            TrustTestCA();
        else
            EXPECT_TRUE(IniFile(IniFileName()).DeleteKey("EET", "TrustedCAFile"));
        const TSoapResult r = TSOAPSenderDirect().SendWinRest("T", c.url, "<x/>", 5000);
        EXPECT_EQ(r.outcome, TSoapOutcome::noAnswer);
        EXPECT_TRUE(r.error.starts_with(c.reason)) << r.error;
        // A reason ending in "(" is followed by curl's own message, closed with ")".
        if (c.reason.ends_with("(")) {
            EXPECT_TRUE(r.error.ends_with(")")) << r.error;
        }
        EXPECT_EQ(r.answer, "");
    }
    // No case may deliver a request body to the service.
    EXPECT_EQ(service_.LastRequest().body, "");
    // Non-HTTPS schemes and addresses without a scheme are turned down before any connection is
    // made.
    EXPECT_FALSE(plain.Connected());
}

// An answer is read up to 1 MiB; past that the reading stops with the reason, whatever the
// server still sends.
TEST_F(HttpsPost, AnswerPastTheLimitIsNotRead) {
    TrustTestCA();
    const struct {
        const char* name;
        std::size_t size;
        bool read;
    } cases[] = {
        {"at the limit", kMaxSoapAnswerBytes, true},
        {"one byte more", kMaxSoapAnswerBytes + 1, false},
        {"8 MiB", 8 * kMaxSoapAnswerBytes, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new service is built for each case, and the handler answers with c.size bytes of 'a'.
        test::LocalEetService big(certs_,
                                  [&c](const std::string&) { return std::string(c.size, 'a'); });
        const TSoapResult r = SOAPSend("T", big.Url(), "<x/>", "", ssmForceSendWinRest, 5000, "A");
        EXPECT_EQ(r.outcome, c.read ? TSoapOutcome::answered : TSoapOutcome::noAnswer);
        EXPECT_EQ(r.answer.size(), c.read ? c.size : 0u);
        EXPECT_EQ(r.error, c.read ? "" : std::string(kSoapAnswerTooLargeText));
    }
}

// The threads of this process.
std::size_t ThreadCount() {
    // Each entry in /proc/self/task is one thread of this process.
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                      std::filesystem::directory_iterator()));
}

// A server that takes its time: curl's own time limit, and the user's cancel while curl waits.
// Through the client's entry: no thread of the exchange is left when it returns.
TEST_F(HttpsPost, SlowServerTimesOutOrIsCancelled) {
    TrustTestCA();
    std::promise<void> release;
    auto released = release.get_future().share();
    // The handler stays blocked for up to 60 s unless the promise is fulfilled at the end of the
    // test.
    test::LocalEetService slow(certs_, [released](const std::string&) {
        released.wait_for(std::chrono::seconds(60));
        return std::string("late");
    });
    // A limit of 1000 ms appears as "1 s", followed by curl's message in parentheses.
    const TSoapResult late = SOAPSend("T", slow.Url(), "<x/>", "", ssmForceSendWinRest, 1000, "A");
    EXPECT_EQ(late.outcome, TSoapOutcome::noAnswer);
    EXPECT_TRUE(late.error.starts_with("Server neodpověděl do 1 s (")) << late.error;
    // The service's own threads are all there now.
    const std::size_t threads = ThreadCount();

    // Only curl's own check of the flag can end it.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // With no limit (-1) and a server that stays silent, only the flag raised after 200 ms can end
    // this SOAPSend.
    std::thread user([cancel] {
        std::this_thread::sleep_for(200ms);
        cancel->store(true);
    });
    const TSoapResult cancelled =
        SOAPSend("T", slow.Url(), "<x/>", "", ssmForceSendWinRest, -1, "A", cancel);
    EXPECT_EQ(cancelled.outcome, TSoapOutcome::noAnswer);
    user.join();
    EXPECT_TRUE(cancelled.error.starts_with(kSoapCancelledText)) << cancelled.error;
    // The same thread count as before the cancelled call, so SOAPSend left no thread of its own
    // behind.
    EXPECT_EQ(ThreadCount(), threads);
    // Releases the blocked handlers so the services can shut down without waiting out the 60 s.
    release.set_value();
}

}  // namespace
}  // namespace tarvik
