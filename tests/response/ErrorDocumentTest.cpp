#include <gtest/gtest.h>

#include "response/ErrorDocument.h"
#include "xml/Xml.h"

using namespace qpt;

TEST(ErrorDocument, FixedTextAroundTheEscapedMessage) {
    EXPECT_EQ(response::errorDocument("a & b <c> \"d\" 'e'"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>"
              "<Response><ResponseError><ErrorCode>2000</ErrorCode><ErrorMessage>"
              "a &amp; b &lt;c&gt; \"d\" 'e'"
              "</ErrorMessage></ResponseError></Response>");
}

TEST(ErrorDocument, ParsesBackToTheMessage) {
    const std::string messages[] = {"", "x < y && z > w", "Line one\r\nLine two", "čšž"};
    for (const auto& m : messages) {
        xml::DocPtr doc = xml::parseText(response::errorDocument(m));
        xmlNode* error = xml::childElements(xml::rootElement(doc.get()))[0];
        auto parts = xml::childElements(error);
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(xml::textContent(parts[0]), "2000");
        // The parser folds CR LF into LF, as for any XML text.
        std::string expected = m;
        for (auto p = expected.find("\r\n"); p != std::string::npos; p = expected.find("\r\n"))
            expected.erase(p, 1);
        EXPECT_EQ(xml::textContent(parts[1]), expected);
    }
}
