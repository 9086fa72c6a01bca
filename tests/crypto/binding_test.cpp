// Run-time bindings: version texts and checks, the messages for missing libraries and entry
// points, and the xmlsec initialisation with its error codes. Scenarios that need a process in
// which no library was loaded yet run in a fresh copy of the test program.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "app/terr.h"
#include "crypto/libeay32dyn.h"
#include "crypto/libxml2dyn.h"
#include "crypto/libxmlsecdyn.h"
#include "crypto/xml_signature.h"
#include "xml_test_env.h"

namespace tarvik {
namespace {

TEST(OpenSSLVersionTextTest, FormatsOldAndNewVersionNumbers) {
    const struct {
        unsigned long version;
        const char* text;
    } cases[] = {
        {0x0090801FUL, "0.9.8a release"}, {0x10002070UL, "1.0.2g dev"},
        {0x10002003UL, "1.0.2 beta 3"},   {0x0090800FUL, "0.9.8 release"},
        {0x1000207FUL, "1.0.2g release"}, {0x30000130UL, "3.0.19"},
        {0x30200000UL, "3.2.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(libeay32dyn::OpenSSLVersionText(c.version), c.text) << std::hex << c.version;
    }
}

// Accepted versions start at 0.9.8a. 0x0090800F (0.9.8 release, no letter) is refused, with the
// minimum named in the message. 0x1000200E is refused as not a release because its status nibble
// is E rather than F. Accepted cases expect an empty message.
TEST(OpenSSLVersionTextTest, VersionCheckRefusesOldAndUnreleasedLibraries) {
    const struct {
        unsigned long version;
        const char* error;  // empty: accepted
    } cases[] = {
        {0x0090800FUL, "libcrypto.so.3 required vers. min. 0.9.8a release"},
        {0x1000200EUL, "libcrypto.so.3 required release version"},
        {0x1000207FUL, ""},
        {0x0090801FUL, ""},
        {0x30000130UL, ""},
    };
    for (const auto& c : cases) {
        std::string got;
        // CheckOpenSSLVersion reports a refusal by throwing std::runtime_error, and the library
        // name passed in starts the message. When nothing is thrown, got stays empty, which is
        // what the accepted cases expect.
        try {
            libeay32dyn::CheckOpenSSLVersion(c.version, "libcrypto.so.3");
        } catch (const std::runtime_error& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.error) << std::hex << c.version;
    }
}

// No SetLibrary call is made here, so the loaders report the file names below. Reading the two
// xmlsec constants back through Sv shows that the xmlsec entry points were actually bound.
TEST(BindingTest, SystemLibrariesLoadAndReportTheirNames) {
    test::AppFoldersInTemp folders;
    EXPECT_TRUE(libeay32dyn::LibEay32Available());
    // 0x30000000 is 3.0.0 in the 3.x numbering checked above.
    EXPECT_GE(libeay32dyn::OpenSSL_version_num(), 0x30000000UL);
    libxml2dyn::LibXml2Load();
    EXPECT_EQ(libxml2dyn::LibXml2FileName(), "libxml2.so.2");
    libxmlsecdyn::LibXmlSecLoad();
    EXPECT_EQ(libxmlsecdyn::LibXmlSecFileName(), "libxmlsec1.so.1");
    EXPECT_EQ(libxml2dyn::Sv(libxmlsecdyn::xmlSecDSigNs()), "http://www.w3.org/2000/09/xmldsig#");
    EXPECT_EQ(libxml2dyn::Sv(libxmlsecdyn::xmlSecHrefRsaSha256()),
              "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256");
}

// Returns the what() text of a std::exception thrown by fn, or a marker text when nothing is
// thrown, so that a mismatch shows up in the failure text.
template <class Fn>
std::string MessageOf(Fn fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no exception)";
}

// Crypto points at a path that does not exist, and Xml at a library that opens but lacks the
// libxml2 entry points. Together they give both messages: one for a library that cannot be opened,
// one for an entry point that cannot be found.
TEST(BindingTest, MissingLibrariesAndEntryPointsGiveTheirMessages) {
    test::InFreshProcess([] {
        test::AppFoldersInTemp folders;
        const std::string missing = folders.Path("none/libcrypto.so.3");
        folders.SetLibrary("Crypto", missing);
        folders.SetLibrary("Xml", "libz.so.1");
        // Each Expect result is appended to failures, and the lambda returns the collected text.
        std::string failures;
        failures += test::Expect(!libeay32dyn::LibEay32Available(), "crypto available");
        // Calling any entry point triggers loading, so the load failure surfaces as an exception
        // that names the configured path.
        const std::string cryptoMsg = MessageOf([] { libeay32dyn::OpenSSL_version_num(); });
        failures += test::Expect(cryptoMsg == "Cannot init dynamic library " + missing, cryptoMsg);
        // A library that appears later is picked up; one unloaded at the end can be loaded again.
        folders.SetLibrary("Crypto", "");
        // Availability is asked again after the failed attempt, so an earlier failure is not
        // remembered.
        failures += test::Expect(libeay32dyn::LibEay32Available(), "crypto not picked up");
        libeay32dyn::LibEay32Unload();
        failures += test::Expect(!libeay32dyn::LibEay32Loaded(), "crypto still loaded");
        // After the unload, this call loads the library again on its own before it returns the
        // version.
        failures += test::Expect(libeay32dyn::OpenSSL_version_num() >= 0x30000000UL, "reload");
        // The message names xmlInitParser rather than xmlNewDoc, because that entry point is the
        // one resolved first.
        const std::string xmlMsg = MessageOf([] { libxml2dyn::xmlNewDoc(nullptr); });
        failures += test::Expect(
            xmlMsg == "\"xmlInitParser\" could not be loaded from the dynamic library libz.so.1",
            xmlMsg);
        return failures;
    });
}

// Both settings name fake libraries whose versions are refused. The messages carry the configured
// paths, not a default file name.
TEST(BindingTest, UnusableVersionsAreRefusedByName) {
    test::InFreshProcess([] {
        test::AppFoldersInTemp folders;
        const std::string oldCrypto = TARVIK_FAKE_LIB_DIR "/fake_old_crypto.so";
        const std::string oldXmlSec = TARVIK_FAKE_LIB_DIR "/fake_old_xmlsec.so";
        folders.SetLibrary("Crypto", oldCrypto);
        folders.SetLibrary("XmlSec", oldXmlSec);
        std::string failures;
        // ERR_get_error only triggers loading. The refusal text is the same as the one
        // CheckOpenSSLVersion gives, with the path in place of the library name.
        const std::string cryptoMsg = MessageOf([] { libeay32dyn::ERR_get_error(); });
        failures += test::Expect(cryptoMsg == oldCrypto + " required release version", cryptoMsg);
        failures += test::Expect(!libeay32dyn::LibEay32Available(), "old crypto available");
        const std::string xmlSecMsg = MessageOf([] { libxmlsecdyn::xmlSecInit(); });
        // The xmlsec refusal uses its own Czech message ("wrong library version"), not the crypto
        // one.
        failures += test::Expect(xmlSecMsg == "Chybná verze knihovny " + oldXmlSec, xmlSecMsg);
        // The refused xmlsec stays loaded without entry points.
        failures += test::Expect(libxmlsecdyn::LibXmlSecLoaded(), "xmlsec unloaded");
        // The second call does not repeat the version check. The library is kept but no entry
        // points are bound, so the call fails on the first entry point, xmlSecInit.
        const std::string againMsg = MessageOf([] { libxmlsecdyn::xmlSecInit(); });
        failures += test::Expect(
            againMsg == "\"xmlSecInit\" could not be loaded from the dynamic library " + oldXmlSec,
            againMsg);
        return failures;
    });
}

TEST(InitXmlSecTest, MissingEngineIs653AndAFailureIsRetriedInFull) {
    test::InFreshProcess([] {
        test::AppFoldersInTemp folders;
        // The path points into the temp folder, where no such file is written, so only the engine
        // library is missing.
        folders.SetLibrary("XmlSecCrypto", folders.Path("libxmlsec1-openssl.so.1"));
        std::string failures;
        TErr err;
        // InitXmlSec reports failure through its return value and the TErr, not by throwing.
        failures += test::Expect(!InitXmlSec(err), "first init succeeded");
        failures +=
            test::Expect(err.XLastError() == 653, "code " + std::to_string(err.XLastError()));
        // The failed engine load leaves the engine flag clear, which lets the retry start again
        // from the beginning.
        failures += test::Expect(!libxmlsecdyn::LibXmlSecEngineLoaded(), "engine loaded");

        // With the setting cleared, a new TErr shows that the full retry succeeds and records
        // nothing.
        folders.SetLibrary("XmlSecCrypto", "");
        TErr retry;
        failures += test::Expect(InitXmlSec(retry), "retry failed: " + retry.EStr());
        failures += test::Expect(retry.NoError(), "retry added " + retry.EStr());
        failures += test::Expect(libxmlsecdyn::LibXmlSecEngineLoaded(), "engine not loaded");
        return failures;
    });
}

TEST(InitXmlSecTest, SuccessIsNotRepeated) {
    test::InFreshProcess([] {
        test::AppFoldersInTemp folders;
        std::string failures;
        TErr err;
        failures += test::Expect(InitXmlSec(err), "init failed: " + err.EStr());
        // This is the address of libxml2's xmlLoadExtDtdDefaultValue setting, which the first
        // InitXmlSec call is expected to set to these two flags.
        int* dtdLoad = libxml2dyn::__xmlLoadExtDtdDefaultValue();
        failures += test::Expect(*dtdLoad == (XML_DETECT_IDS | XML_COMPLETE_ATTRS), "dtd setting");
        // A second call that ran again would set the parser setting once more.
        *dtdLoad = 0;
        // The same err is passed again; the call must still return true.
        failures += test::Expect(InitXmlSec(err), "second init failed");
        // Because the value is still 0, the second call cannot have redone the initialisation.
        failures += test::Expect(*dtdLoad == 0, "initialisation repeated");
        return failures;
    });
}

TEST(InitXmlSecTest, MissingXmlSecIsAnExceptionEntry) {
    test::InFreshProcess([] {
        test::AppFoldersInTemp folders;
        // XmlSec points at a file that is never written, so loading the main xmlsec library itself
        // fails.
        folders.SetLibrary("XmlSec", folders.Path("libxmlsec1.so.1"));
        TErr err;
        // The loader's exception does not escape InitXmlSec. It becomes code 101, with an extra
        // text that starts "XMLSec:" and carries the loader's message.
        std::string failures = test::Expect(!InitXmlSec(err), "init succeeded");
        failures +=
            test::Expect(err.XLastError() == 101, "code " + std::to_string(err.XLastError()));
        failures += test::Expect(
            err.XLastErrorExtraText().starts_with("XMLSec:") &&
                err.XLastErrorExtraText().find("Cannot init dynamic library") != std::string::npos,
            err.XLastErrorExtraText());
        return failures;
    });
}

}  // namespace
}  // namespace tarvik
