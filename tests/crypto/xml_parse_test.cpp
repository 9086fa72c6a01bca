// The libxml2 binding's own helpers: safe parsing from memory, serialising, text and attribute
// access, all with non-ASCII text.
#include <gtest/gtest.h>

#include <string>

#include "crypto/libxml2dyn.h"
#include "support/test_support.h"
#include "xml_test_env.h"

namespace tarvik {
namespace {

namespace x2 = libxml2dyn;

TEST(XmlParseTest, TextSurvivesParsingChangingAndSerialising) {
    // The literal's bytes are UTF-8. With default flags the windows-1250 declaration is not
    // applied, as DeclaredEncodingIsUsedOnlyWhenAsked shows, so the accented letters come through
    // unchanged.
    x2::XmlDocPtr doc = x2::XmlParseText(
        "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n"
        "<ueet><data><file name=\"Ř&amp;ž.ini\" datetime=\"2019-03-07T14:05:09\">"
        "Žluťoučký kůň &#36;41</file></data></ueet>");
    xmlNode* root = x2::xmlDocGetRootElement(doc.get());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(x2::XmlNodeName(root), "ueet");
    // Goes from the root to data and then to file by element children only, passing over any text
    // nodes.
    xmlNode* file = x2::xmlFirstElementChild(x2::xmlFirstElementChild(root));
    // The attribute comes back decoded: &amp; becomes a plain &.
    EXPECT_EQ(x2::XmlGetAttr(file, "name"), "Ř&ž.ini");
    // A missing attribute yields an empty string, not an exception.
    EXPECT_EQ(x2::XmlGetAttr(file, "missing"), "");
    // The numeric character reference &#36; is decoded to $ in the node text.
    EXPECT_EQ(x2::XmlNodeText(file), "Žluťoučký kůň $41");
    // A null node gives empty text.
    EXPECT_EQ(x2::XmlNodeText(nullptr), "");

    // XmlSetText takes plain text; its < and & are escaped on output, not parsed as markup.
    x2::XmlSetText(file, "a < b & \"č\"");
    EXPECT_EQ(x2::XmlNodeText(file), "a < b & \"č\"");
    // A null node is ignored without effect.
    x2::XmlSetText(nullptr, "nothing");

    std::string text = "untouched";
    ASSERT_TRUE(x2::XmlDocToString(doc.get(), text));
    // The output always declares UTF-8, whatever the input declared.
    EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    EXPECT_NE(text.find("name=\"Ř&amp;ž.ini\""), std::string::npos) << text;
    // In element text only < and & are escaped; the double quotes stay as they are.
    EXPECT_NE(text.find(">a &lt; b &amp; \"č\"</file>"), std::string::npos) << text;
    std::string same = "untouched";
    EXPECT_FALSE(x2::XmlDocToString(nullptr, same));
    // A failed serialisation leaves the output string unchanged.
    EXPECT_EQ(same, "untouched");
}

TEST(XmlParseTest, BlanksAreDroppedOnlyWhenAsked) {
    const std::string text = "<a>\n  <b/>\n</a>";
    x2::XmlDocPtr kept = x2::XmlParseText(text);
    x2::XmlDocPtr dropped = x2::XmlParseText(text, x2::xpfDropBlanks);
    // With default flags the newline and spaces after <a> form the first child as a text node.
    // xpfDropBlanks removes that node, so <b/> comes first.
    EXPECT_EQ(x2::xmlDocGetRootElement(kept.get())->children->type, XML_TEXT_NODE);
    EXPECT_EQ(x2::xmlDocGetRootElement(dropped.get())->children->type, XML_ELEMENT_NODE);
}

TEST(XmlParseTest, RejectedTextRaisesTheParsersMessage) {
    // The three inputs are an empty text, mismatched tags, and text with no element at all.
    for (const std::string& bad :
         {std::string(), std::string("<a><b></a>"), std::string("plain")}) {
        try {
            x2::XmlParseText(bad);
            // This is reached only when parsing did not throw.
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const x2::EXmlParseError& e) {
            // Every refusal must carry a non-empty parser message.
            EXPECT_STRNE(e.what(), "") << bad;
        }
    }
}

// Texts from outside are read in the encoding they declare; the program's own texts are UTF-8
// whatever their declaration says.
TEST(XmlParseTest, DeclaredEncodingIsUsedOnlyWhenAsked) {
    const std::string cp1250 = "\x8Elu\x9Dou\xE8k\xFD k\xF9\xF2";  // Žluťoučký kůň
    const std::string utf8 = "Žluťoučký kůň";
    const char utf16Bytes[] = "\xFF\xFE<\0a\0>\0\x7D\x01<\0/\0a\0>\0";  // <a>Ž</a>
    // The size minus one drops the literal's terminating NUL but keeps the embedded zero bytes. A
    // std::string built from the bare pointer would stop at the first zero.
    const std::string utf16le(utf16Bytes, sizeof utf16Bytes - 1);
    const char ucs4Bytes[] = "\0\0\0<\0\0\0a\0\0\0>\xFF\xFF\xFF\xFF";  // no such character
    const std::string ucs4(ucs4Bytes, sizeof ucs4Bytes - 1);
    const struct {
        const char* name;
        std::string text;
        unsigned flags;
        const char* content;  // null: refused
    } cases[] = {
        {"windows-1250", "<?xml version=\"1.0\" encoding=\"windows-1250\"?><a>" + cp1250 + "</a>",
         x2::xpfDeclaredEncoding, "Žluťoučký kůň"},
        {"ISO-8859-2", "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><a>\xAE</a>",
         x2::xpfDeclaredEncoding, "Ž"},
        {"UTF-8, no declaration", "<a>" + utf8 + "</a>", x2::xpfDeclaredEncoding, "Žluťoučký kůň"},
        {"UTF-16 with its byte-order mark", utf16le, x2::xpfDeclaredEncoding, "Ž"},
        {"windows-1250 declared, UTF-8 forced",
         "<?xml version=\"1.0\" encoding=\"windows-1250\"?><a>" + cp1250 + "</a>", x2::xpfNone,
         nullptr},
        {"UTF-8 declared, windows-1250 bytes", "<?xml version=\"1.0\"?><a>" + cp1250 + "</a>",
         x2::xpfDeclaredEncoding, nullptr},
        {"UCS-4 by its first bytes, a character it lacks", ucs4, x2::xpfDeclaredEncoding, nullptr},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-tarvik\"?><a/>",
         x2::xpfDeclaredEncoding, nullptr},
        {"UTF-16 declared, one byte each",
         "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>" + cp1250 + "</a>",
         x2::xpfDeclaredEncoding, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        std::string content;
        std::string error;
        try {
            x2::XmlDocPtr doc = x2::XmlParseText(c.text, c.flags);
            content = x2::XmlNodeText(x2::xmlDocGetRootElement(doc.get()));
        } catch (const x2::EXmlParseError& e) {
            error = e.what();
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        // A null content means the case must throw, and its message must not be empty.
        if (c.content == nullptr) {
            EXPECT_NE(error, "") << content;
        } else {
            EXPECT_EQ(content, c.content) << error;
        }
    }
}

TEST(XmlParseTest, EntityBombsAreNotExpanded) {
    // The base entity e0 is 14 characters. Each later entity is ten references to the one before,
    // so e12 would expand to 14 × 10^12 characters.
    std::string text = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e0 \"ha-ha-ha-ha-ha\">";
    for (int i = 1; i <= 12; ++i) {
        const std::string prev = "&e" + std::to_string(i - 1) + ";";
        std::string value;
        for (int k = 0; k < 10; ++k) value += prev;
        text += "<!ENTITY e" + std::to_string(i) + " \"" + value + "\">";
    }
    text += "]><a>&e12;</a>";
    // Neither the default flags nor xpfHugeText may let the expansion run out.
    for (unsigned flags : {unsigned{x2::xpfNone}, unsigned{x2::xpfHugeText}}) {
        SCOPED_TRACE(flags);
        try {
            x2::XmlDocPtr doc = x2::XmlParseText(text, flags);
            std::string dumped;
            x2::XmlDocToString(doc.get(), dumped);
            // A document that is kept must stay far below the full expansion once serialised.
            EXPECT_LT(dumped.size(), 100000u);
        } catch (const x2::EXmlParseError&) {
            // Refused by the expansion limits: fine.
        }
    }
}

TEST(XmlParseTest, ExternalEntitiesAndDtdsAreNeverRead) {
    // A fresh process: the binding's own refusal, before xmlsec installs its loader.
    test::InFreshProcess([] {
        test::AppFoldersInTemp folders;
        const std::string secret = folders.Path("secret.txt");
        test::WriteBytes(secret, "TAJNE");
        const std::string dtd = folders.Path("evil.dtd");
        test::WriteBytes(dtd, "<!ENTITY fromdtd \"TAJNE-DTD\"><!ATTLIST a leak CDATA \"TAJNE\">");
        // The DOCTYPE names an external DTD that would add an entity and a defaulted attribute. It
        // also declares an external entity pointing at the secret file and an internal entity that
        // must still expand.
        const std::string text = "<?xml version=\"1.0\"?><!DOCTYPE a SYSTEM \"file://" + dtd +
                                 "\" [<!ENTITY ext SYSTEM \"file://" + secret +
                                 "\"><!ENTITY int \"vnitřní\">]><a>&ext;|&int;</a>";
        std::string dumped;
        try {
            x2::XmlDocPtr doc = x2::XmlParseText(text);
            x2::XmlDocToString(doc.get(), dumped);
        } catch (const x2::EXmlParseError&) {
            // An empty failure text counts as success in InFreshProcess.
            return std::string();  // refusing the document is fine as well
        }
        // The two Expect lines are joined, so both conditions are reported; an empty result makes
        // the child exit with 0.
        return test::Expect(dumped.find("TAJNE") == std::string::npos, "read: " + dumped) +
               test::Expect(dumped.find("vnitřní") != std::string::npos, "lost: " + dumped);
    });
}

}  // namespace
}  // namespace tarvik
