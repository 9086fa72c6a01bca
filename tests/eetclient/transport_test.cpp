#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

TEST(SoapSender, WatchdogGivesUpAndDropsTheLateResult) {
    ScopedClockOverride clock(std::chrono::system_clock::now());
    std::promise<void> release;
    std::promise<void> finished;
    auto released = release.get_future().share();
    std::string res = "x";
    std::string err = "y";
    int rc = 0;
    {
        TSOAPSender sender;
        sender.Exchange = [&clock, released, &finished](const TSOAPCall&, std::string& r,
                                                        std::string& e) {
            clock.Advance(5001ms);  // the server takes longer than the limit
            released.wait();
            r = "late answer";
            e = "late error";
            finished.set_value();
            return kSoapAnswer;
        };
        rc = sender.Send("T", "https://x/", "data", res, err, "A", 5000);
    }
    EXPECT_EQ(rc, kSoapNoAnswer);
    EXPECT_EQ(res, "");
    EXPECT_EQ(err, "Server neodpověděl do 5 s");
    // The worker finishes after its caller and its sender are gone and touches neither.
    release.set_value();
    finished.get_future().wait();
    EXPECT_EQ(res, "");
    EXPECT_EQ(err, "Server neodpověděl do 5 s");
}

// The clock stands still: only the cancel flag can end these waits.
TEST(SoapSender, CancelEndsTheWaitAtOnce) {
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "raised before the send" : "raised while the worker waits");
        ScopedClockOverride clock(std::chrono::system_clock::now());
        auto cancel = std::make_shared<std::atomic<bool>>(before);
        std::promise<void> release;
        auto released = release.get_future().share();
        auto ran = std::make_shared<std::atomic<bool>>(false);
        TSOAPSender sender;
        sender.Cancel = cancel;
        sender.Exchange = [released, ran, cancel](const TSOAPCall& call, std::string& r,
                                                  std::string&) {
            ran->store(true);
            EXPECT_EQ(call.cancel, cancel);
            cancel->store(true);  // the user presses the button meanwhile
            released.wait();
            r = "late answer";
            return kSoapAnswer;
        };
        std::string res = "x";
        std::string err;
        EXPECT_EQ(sender.Send("T", "https://x/", "data", res, err, "A", 60000), kSoapNoAnswer);
        EXPECT_EQ(res, "");
        EXPECT_EQ(err, kSoapCancelledText);
        EXPECT_EQ(ran->load(), !before);
        release.set_value();
    }
}

TEST(SoapSender, TimeoutTexts) {
    EXPECT_EQ(SOAPTimeoutText(5000), "Server neodpověděl do 5 s");
    EXPECT_EQ(SOAPTimeoutText(1500), "Server neodpověděl do 2 s");
    EXPECT_EQ(SOAPTimeoutText(120000), "Server neodpověděl do 120 s");
    EXPECT_EQ(SOAPTimeoutText(-1), "Server neodpověděl včas");
}

TEST(SoapSender, ResultsOfTheWorkerAndOfTheCallingThread) {
    const struct {
        const char* name;
        TSOAPSenderOptions options;
        int timeout;
        bool throws;
        int rc;
        const char* res;
        const char* err;
    } cases[] = {
        {"worker, no limit", 0, -1, false, kSoapAnswer, "answer", "text"},
        {"worker within the limit", 0, 5000, false, kSoapAnswer, "answer", "text"},
        {"worker raises: passed on at once", 0, -1, true, kSoapFailed, "", "boom"},
        {"calling thread", soapDontUseThreadTimeout, 5000, false, kSoapAnswer, "answer", "text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto caller = std::this_thread::get_id();
        std::thread::id ran;
        TSOAPSender sender;
        sender.SoapSenderOptions = c.options;
        int seenTimeout = 0;
        sender.Exchange = [&, c](const TSOAPCall& call, std::string& r, std::string& e) {
            ran = std::this_thread::get_id();
            seenTimeout = call.timeout;
            if (c.throws) throw std::runtime_error("boom");
            r = "answer";
            e = "text";
            return kSoapAnswer;
        };
        std::string res, err;
        EXPECT_EQ(sender.Send("T", "u", "d", res, err, "A", c.timeout), c.rc);
        EXPECT_EQ(res, c.res);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(seenTimeout, c.timeout);
        EXPECT_EQ(ran == caller, c.options == soapDontUseThreadTimeout);
    }
}

TEST(SoapSender, UnknownModeAndUnreachableHelper) {
    std::string res, err;
    TSOAPCall call;
    call.mode = static_cast<TSoapSenderMode>(7);
    EXPECT_EQ(SOAPExchangeByMode(call, res, err), kSoapFailed);
    EXPECT_EQ(err, "SOAP Sender Mode Unknown");

    const int port = ClosedPort();
    EXPECT_EQ(SOAPSend("T", "https://x/", "d", "", 0, "127.0.0.1:" + std::to_string(port),
                       ssmForceUseSOAPHelper, 2000, "A", err, res),
              kSoapNoAnswer);
    EXPECT_EQ(err, "Nelze se připojit k SOAP službě (127.0.0.1:" + std::to_string(port) + ")");
}

TEST(SoapHelper, LineRoundTripCheckAndAddresses) {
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
    tampered[12] = tampered[12] == 'x' ? 'y' : 'x';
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
    HttpsPost()
        : certs_(folders_.Dir()),
          service_(certs_, [](const std::string& body) { return "answer to " + body; }) {}
    void TrustTestCA() { IniFile(IniFileName()).WriteString("EET", "TrustedCAFile", certs_.caPem); }

    test::AppFoldersInTemp folders_;
    test::EetCerts certs_;
    test::LocalEetService service_;
};

TEST_F(HttpsPost, PostsTheTextWithItsContentTypeOnly) {
    TrustTestCA();
    std::string res, err;
    EXPECT_EQ(TSOAPSenderDirect().SendWinRest("T", service_.Url() + "?wsdl", "<x/>", res, err,
                                              "OdeslaniTrzby", 5000),
              kSoapAnswer)
        << err;
    EXPECT_EQ(res, "answer to <x/>");
    EXPECT_EQ(err, "");
    const test::SeenRequest seen = service_.LastRequest();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/eet/services/EETServiceSOAP/v3");
    EXPECT_EQ(seen.contentType, "application/soap+xml");
    EXPECT_FALSE(seen.hasSoapAction);

    // The same through the client's entry and the worker thread.
    EXPECT_EQ(SOAPSend("T", service_.Url(), "<y/>", "", 0, "", ssmForceSendWinRest, 5000,
                       "OdeslaniTrzby", err, res),
              kSoapAnswer);
    EXPECT_EQ(res, "answer to <y/>");
}

// Each failure says first in Czech what went wrong, then what curl said.
TEST_F(HttpsPost, FailuresSayWhyInCzech) {
    TrustTestCA();
    std::string byAddress = service_.Url();
    byAddress.replace(byAddress.find("localhost"), 9, "127.0.0.1");
    const std::string closed = "https://localhost:" + std::to_string(ClosedPort()) + "/eet";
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
        {"a scheme curl may not use", "ftp://localhost:21/eet", true, "Neplatná adresa serveru ("},
        {"no host in a file address", "file:///etc/passwd", true,
         "Neplatná adresa file:///etc/passwd"},
        {"no address", "no url", true, "Neplatná adresa no url"},
        {"no host", "https:///path", true, "Neplatná adresa https:///path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.trustCA)
            TrustTestCA();
        else
            IniFile(IniFileName()).DeleteKey("EET", "TrustedCAFile");
        std::string res = "x";
        std::string err;
        EXPECT_EQ(TSOAPSenderDirect().SendWinRest("T", c.url, "<x/>", res, err, "", 5000),
                  kSoapNoAnswer);
        EXPECT_TRUE(err.starts_with(c.reason)) << err;
        if (c.reason.ends_with("(")) {
            EXPECT_TRUE(err.ends_with(")")) << err;
        }
        EXPECT_EQ(res, "");
    }
    EXPECT_EQ(service_.LastRequest().body, "");
}

// A server that takes its time: curl's own time limit, and the user's cancel while curl waits.
TEST_F(HttpsPost, SlowServerTimesOutOrIsCancelled) {
    TrustTestCA();
    std::promise<void> release;
    auto released = release.get_future().share();
    test::LocalEetService slow(certs_, [released](const std::string&) {
        released.wait_for(std::chrono::seconds(60));
        return std::string("late");
    });
    std::string res;
    std::string err;
    EXPECT_EQ(TSOAPSenderDirect().SendWinRest("T", slow.Url(), "<x/>", res, err, "", 1000),
              kSoapNoAnswer);
    EXPECT_TRUE(err.starts_with("Server neodpověděl do 1 s (")) << err;

    // In the calling thread, so only curl's own check of the flag can end it.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    std::thread user([cancel] {
        std::this_thread::sleep_for(200ms);
        cancel->store(true);
    });
    EXPECT_EQ(TSOAPSenderDirect().SendWinRest("T", slow.Url(), "<x/>", res, err, "", -1, cancel),
              kSoapNoAnswer);
    user.join();
    EXPECT_TRUE(err.starts_with(kSoapCancelledText)) << err;
    release.set_value();
}

}  // namespace
}  // namespace tarvik
