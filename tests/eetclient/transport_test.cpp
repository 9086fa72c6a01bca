#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
    EXPECT_EQ(err, "");
    // The worker finishes after its caller and its sender are gone and touches neither.
    release.set_value();
    finished.get_future().wait();
    EXPECT_EQ(res, "");
    EXPECT_EQ(err, "");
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

TEST_F(HttpsPost, PeerMustBeTrustedAndReachable) {
    std::string res, err;
    // The service's CA is not in the system's store.
    EXPECT_EQ(TSOAPSenderDirect().SendWinRest("T", service_.Url(), "<x/>", res, err, "", 5000),
              kSoapNoAnswer);
    EXPECT_NE(err, "");
    EXPECT_EQ(res, "");
    EXPECT_EQ(service_.LastRequest().body, "");

    TrustTestCA();
    // Right CA, wrong name: "127.0.0.1" is not in the service's certificate.
    std::string byAddress = service_.Url();
    byAddress.replace(byAddress.find("localhost"), 9, "127.0.0.1");
    EXPECT_EQ(TSOAPSenderDirect().SendWinRest("T", byAddress, "<x/>", res, err, "", 5000),
              kSoapNoAnswer);
    EXPECT_NE(err, "");

    const std::string closed = "https://localhost:" + std::to_string(ClosedPort()) + "/eet";
    EXPECT_EQ(TSOAPSenderDirect().SendWinRest("T", closed, "<x/>", res, err, "", 5000),
              kSoapNoAnswer);
    EXPECT_NE(err, "");
    for (const char* bad : {"no url", "file:///etc/passwd", "https:///path"}) {
        EXPECT_EQ(TSOAPSenderDirect().SendWinRest("T", bad, "<x/>", res, err, "", 5000),
                  kSoapNoAnswer)
            << bad;
        EXPECT_NE(err, "") << bad;
    }
}

}  // namespace
}  // namespace tarvik
