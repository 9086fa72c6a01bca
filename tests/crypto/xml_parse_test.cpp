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
    x2::XmlDocPtr doc = x2::XmlParseText(
        "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n"
        "<ueet><data><file name=\"Ř&amp;ž.ini\" datetime=\"2019-03-07T14:05:09\">"
        "Žluťoučký kůň &#36;41</file></data></ueet>");
    xmlNode* root = x2::xmlDocGetRootElement(doc.get());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(x2::XmlNodeName(root), "ueet");
    xmlNode* file = x2::xmlFirstElementChild(x2::xmlFirstElementChild(root));
    EXPECT_EQ(x2::XmlGetAttr(file, "name"), "Ř&ž.ini");
    EXPECT_EQ(x2::XmlGetAttr(file, "missing"), "");
    EXPECT_EQ(x2::XmlNodeText(file), "Žluťoučký kůň $41");
    EXPECT_EQ(x2::XmlNodeText(nullptr), "");

    x2::XmlSetText(file, "a < b & \"č\"");
    EXPECT_EQ(x2::XmlNodeText(file), "a < b & \"č\"");
    x2::XmlSetText(nullptr, "nothing");

    std::string text = "untouched";
    ASSERT_TRUE(x2::XmlDocToString(doc.get(), text));
    EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    EXPECT_NE(text.find("name=\"Ř&amp;ž.ini\""), std::string::npos) << text;
    EXPECT_NE(text.find(">a &lt; b &amp; \"č\"</file>"), std::string::npos) << text;
    std::string same = "untouched";
    EXPECT_FALSE(x2::XmlDocToString(nullptr, same));
    EXPECT_EQ(same, "untouched");
}

TEST(XmlParseTest, BlanksAreDroppedOnlyWhenAsked) {
    const std::string text = "<a>\n  <b/>\n</a>";
    x2::XmlDocPtr kept = x2::XmlParseText(text);
    x2::XmlDocPtr dropped = x2::XmlParseText(text, x2::xpfDropBlanks);
    EXPECT_EQ(x2::xmlDocGetRootElement(kept.get())->children->type, XML_TEXT_NODE);
    EXPECT_EQ(x2::xmlDocGetRootElement(dropped.get())->children->type, XML_ELEMENT_NODE);
}

TEST(XmlParseTest, RejectedTextRaisesTheParsersMessage) {
    for (const std::string& bad :
         {std::string(), std::string("<a><b></a>"), std::string("plain")}) {
        try {
            x2::XmlParseText(bad);
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const x2::EXmlParseError& e) {
            EXPECT_STRNE(e.what(), "") << bad;
        }
    }
}

TEST(XmlParseTest, EntityBombsAreNotExpanded) {
    std::string text = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e0 \"ha-ha-ha-ha-ha\">";
    for (int i = 1; i <= 12; ++i) {
        const std::string prev = "&e" + std::to_string(i - 1) + ";";
        std::string value;
        for (int k = 0; k < 10; ++k) value += prev;
        text += "<!ENTITY e" + std::to_string(i) + " \"" + value + "\">";
    }
    text += "]><a>&e12;</a>";
    for (unsigned flags : {unsigned{x2::xpfNone}, unsigned{x2::xpfHugeText}}) {
        SCOPED_TRACE(flags);
        try {
            x2::XmlDocPtr doc = x2::XmlParseText(text, flags);
            std::string dumped;
            x2::XmlDocToString(doc.get(), dumped);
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
        const std::string text = "<?xml version=\"1.0\"?><!DOCTYPE a SYSTEM \"file://" + dtd +
                                 "\" [<!ENTITY ext SYSTEM \"file://" + secret +
                                 "\"><!ENTITY int \"vnitřní\">]><a>&ext;|&int;</a>";
        std::string dumped;
        try {
            x2::XmlDocPtr doc = x2::XmlParseText(text);
            x2::XmlDocToString(doc.get(), dumped);
        } catch (const x2::EXmlParseError&) {
            return std::string();  // refusing the document is fine as well
        }
        return test::Expect(dumped.find("TAJNE") == std::string::npos, "read: " + dumped) +
               test::Expect(dumped.find("vnitřní") != std::string::npos, "lost: " + dumped);
    });
}

}  // namespace
}  // namespace tarvik
