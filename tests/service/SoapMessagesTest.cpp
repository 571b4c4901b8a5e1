#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "core/Error.h"
#include "service/QuarnPortalIntf.h"
#include "service/SoapMessages.h"
#include "support/ErrorOf.h"
#include "xml/Xml.h"

using namespace qpt;
using namespace qpt::service;

namespace {

std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(QPT_FIXTURES_DIR) + "/service/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using qpt::test::errorOf;

const std::string Env = "http://schemas.xmlsoap.org/soap/envelope/";

// An answer envelope around the given Body content.
std::string answer(const std::string& bodyContent, const std::string& header = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><S:Envelope xmlns:S=\"" + Env + "\">" +
           header + "<S:Body>" + bodyContent + "</S:Body></S:Envelope>";
}

class SoapMessages : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerQuarnPortalInterface(); }
};

}  // namespace

TEST_F(SoapMessages, ContractNames) {
    registerQuarnPortalInterface();  // a second registration changes nothing
    const InterfaceInfo& contract = quarnPortalInterface();
    EXPECT_EQ(contract.guid, "{3C5604CF-FAD5-45EF-86FA-8586D5FA9BF2}");
    EXPECT_EQ(contract.nameSpace, "urn:UQuarnPortalIntf-IQuarnPortal");
    ASSERT_EQ(contract.operations.size(), 1u);
    const OperationInfo& op = contract.operation("PrepareResponse");
    EXPECT_EQ(op.soapAction, "urn:UQuarnPortalIntf-IQuarnPortal#PrepareResponse");
    EXPECT_EQ(op.parameters, std::vector<std::string>{"ARequest"});
    EXPECT_EQ(contract.resultPartNames, (std::vector<std::string>{"Result", "Return"}));
    EXPECT_EQ(splitNameList("a,b/c:d;;e;"), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(errorOf([&] { contract.operation("Other"); }),
              "Method Other not found in interface IQuarnPortal");
}

TEST_F(SoapMessages, RequestEnvelopeBytes) {
    const std::string golden = readFixture("request_abc.xml");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(buildRequestEnvelope("abc"), golden);

    // Everything around the parameter's content is the same for every request.
    const std::string open = "<ARequest xsi:type=\"xsd:string\">";
    const std::string head = golden.substr(0, golden.find(open) + open.size());
    const std::string tail = golden.substr(golden.find("</ARequest>"));
    struct Row {
        std::string request;
        std::string content;
    } rows[] = {
        {"", ""},
        {"<a x=\"1\">&amp;</a>]]>", "&lt;a x=\"1\"&gt;&amp;amp;&lt;/a&gt;]]&gt;"},
        {"\xC4\x8D", "\xC4\x8D"},  // č as its two UTF-8 bytes, not a character reference
        // A carriage return would become a line feed at the receiver if written as it is.
        {"<?xml version=\"1.0\"?>\r\n<R>\t1</R>\r\n",
         "&lt;?xml version=\"1.0\"?&gt;&#13;\n&lt;R&gt;\t1&lt;/R&gt;&#13;\n"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(buildRequestEnvelope(row.request), head + row.content + tail) << row.request;
}

TEST_F(SoapMessages, RequestTextXmlCannotCarryIsRefused) {
    struct Row {
        std::string request;
        std::string message;
    } rows[] = {
        {std::string("ab\x01", 3),
         "The request holds the character U+0001 (byte 3), which XML cannot carry"},
        {std::string("\0", 1),
         "The request holds the character U+0000 (byte 1), which XML cannot carry"},
        {"x\x1B[0m", "The request holds the character U+001B (byte 2), which XML cannot carry"},
        {"\xEF\xBF\xBE", "The request holds the character U+FFFE (byte 1), which XML cannot carry"},
        {"a\xC3", "The request is not valid UTF-8 text (byte 2)"},
        {"\xC0\xAF", "The request is not valid UTF-8 text (byte 1)"},      // overlong
        {"\xED\xA0\x80", "The request is not valid UTF-8 text (byte 1)"},  // surrogate
        {"\xE8", "The request is not valid UTF-8 text (byte 1)"},          // Latin-2 č
    };
    for (const Row& row : rows)
        EXPECT_EQ(errorOf([&] { buildRequestEnvelope(row.request); }), row.message);
}

TEST_F(SoapMessages, AnswerReading) {
    const std::string packet = "SOAP Response Packet: result element expected, received ";
    struct Row {
        const char* name;
        std::string envelope;
        std::string expected;  // the result, or the error's message
        bool fails;
    } rows[] = {
        {"one child of any name",
         answer("<m:PrepareResponseResponse xmlns:m=\"urn:x\"><Anything>v</Anything>"
                "</m:PrepareResponseResponse>"),
         "v", false},
        {"return in any case among two", answer("<r><a>1</a><RETURN>2</RETURN></r>"), "2", false},
        {"first named one wins", answer("<r><a>1</a><result>2</result><Return>3</Return></r>"), "2",
         false},
        {"two unnamed", answer("<r xmlns=\"urn:y\"><a>1</a>\n<b>2</b></r>"),
         packet + "\"<r xmlns=\"urn:y\"><a>1</a>\n<b>2</b></r>\"", true},
        {"empty response element", answer("<r/>"), packet + "\"<r/>\"", true},
        {"only text in the response element", answer("<r>text</r>"), packet + "\"<r>text</r>\"",
         true},
        {"body without element", answer(" <!-- nothing --> "), "", false},
        {"no body", "<S:Envelope xmlns:S=\"" + Env + "\"><S:Header/>\n</S:Envelope>", "", false},
        {"envelope without child nodes", "<S:Envelope xmlns:S=\"" + Env + "\"/>",
         "Invalid SOAP Response", true},
        {"second header",
         "<S:Envelope xmlns:S=\"" + Env + "\"><S:Header/><S:Header/><S:Body/></S:Envelope>",
         "Invalid SOAP response", true},
        {"second body, even after a fault",
         answer("<S:Fault><faultstring>f</faultstring></S:Fault></S:Body><S:Body>"),
         "Invalid SOAP response", true},
        {"other elements are ignored",
         "<S:Envelope xmlns:S=\"" + Env +
             "\"><Trailer/><S:Body><r><x>1</x></r></S:Body></S:Envelope>",
         "1", false},
        {"SOAP 1.2",
         "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body/></e:Envelope>",
         "DocumentElement " + Env +
             ":Envelope expected, http://www.w3.org/2003/05/soap-envelope:Envelope found",
         true},
        {"envelope without namespace", "<Envelope><Body/></Envelope>",
         "DocumentElement " + Env + ":Envelope expected, :Envelope found", true},
        {"well-formed HTML page", "<html><head><title>502</title></head></html>",
         "DocumentElement " + Env + ":Envelope expected, :html found", true},
        {"mustUnderstand 1",
         answer("<r><x>1</x></r>",
                "<S:Header><t:Session xmlns:t=\"urn:t\" mustUnderstand=\"1\"/></S:Header>"),
         "Soap header Session with attribute 'mustUnderstand' set to true was not handled", true},
        {"mustUnderstand TRUE",
         answer("<r><x>1</x></r>", "<S:Header><a/><Auth mustUnderstand=\"TRUE\"/></S:Header>"),
         "Soap header Auth with attribute 'mustUnderstand' set to true was not handled", true},
        {"mustUnderstand of the envelope namespace",
         answer("<r><x>1</x></r>", "<S:Header><Auth S:mustUnderstand=\"true\"/></S:Header>"),
         "Soap header Auth with attribute 'mustUnderstand' set to true was not handled", true},
        {"mustUnderstand 0 and of another namespace",
         answer("<r><x>1</x></r>",
                "<S:Header><A mustUnderstand=\"0\"/><B xmlns:o=\"urn:o\" o:mustUnderstand=\"1\"/>"
                "</S:Header>"),
         "1", false},
        {"fault",
         answer("<S:Fault><faultcode>S:Server</faultcode><faultstring>Broken &amp; "
                "gone</faultstring></S:Fault>"),
         "Broken & gone", true},
        {"fault without faultstring", answer("<S:Fault><faultcode>S:Client</faultcode></S:Fault>"),
         "", true},
        {"fault names in any case, the later wins",
         answer("<S:Fault><FaultString>first</FaultString><FAULTSTRING><![CDATA[<b>second</b>]]>"
                "</FAULTSTRING></S:Fault>"),
         "<b>second</b>", true},
        {"fault with markup in faultstring",
         answer("<S:Fault><faultstring>a <b>bold</b></faultstring></S:Fault>"),
         "Element does not contain a single text node", true},
        {"fault with markup in faultactor",
         answer("<S:Fault><faultstring>f</faultstring><faultactor><x/></faultactor></S:Fault>"),
         "Element does not contain a single text node", true},
        {"href to a multi-reference element",
         answer("<r><Result href=\"#id1\"/><other/></r><multiRef id=\"id1\">referenced</multiRef>"),
         "referenced", false},
        {"href found among the response's own children",
         answer("<r><Return href=\"#a\"/><m id=\"a\">sibling</m></r>"), "sibling", false},
        {"href nowhere to be found", answer("<r><Result href=\"#none\">own</Result></r>"), "own",
         false},
        {"href cycle ends after one step",
         answer(
             "<r><x href=\"#a\"/></r><m id=\"a\" href=\"#b\">A</m><m id=\"b\" href=\"#a\">B</m>"),
         "A", false},
        {"CDATA keeps its delimiters", answer("<r><x><![CDATA[<a>&</a>]]></x></r>"),
         "<![CDATA[<a>&</a>]]>", false},
        {"escaped XML is unescaped",
         answer("<r><x>&lt;?xml version=\"1.0\"?&gt;&#13;\n&lt;a "
                "b=\"&amp;amp;\"&gt;\xC4\x8D&lt;/a&gt;</x></r>"),
         "<?xml version=\"1.0\"?>\r\n<a b=\"&amp;\">\xC4\x8D</a>", false},
        {"mixed content as XML text",
         answer("<r><x>a &amp; <b n=\"1\">\xC4\x8D</b><!--c--></x></r>"),
         "a &amp; <b n=\"1\">\xC4\x8D</b><!--c-->", false},
        {"empty result",
         answer("<r><x xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                "xsi:nil=\"true\"/></r>"),
         "", false},
    };
    for (const Row& row : rows) {
        std::string got;
        std::string error = "<no error>";
        try {
            got = readResponseEnvelope(row.envelope);
        } catch (const Error& e) {
            error = e.message();
        }
        if (row.fails)
            EXPECT_EQ(error, row.expected) << row.name;
        else
            EXPECT_EQ(got, row.expected) << row.name << ": " << error;
    }
}

TEST_F(SoapMessages, FaultKeepsCodeActorAndDetail) {
    try {
        readResponseEnvelope(
            answer("<S:Fault><faultcode>S:Server</faultcode><faultstring>Refused</faultstring>"
                   "<faultactor>urn:portal</faultactor><detail><why>\xC4\x8D</why></detail>"
                   "</S:Fault>"));
        FAIL() << "no fault raised";
    } catch (const SoapFaultError& fault) {
        EXPECT_EQ(fault.message(), "Refused");
        EXPECT_EQ(fault.faultCode(), "S:Server");
        EXPECT_EQ(fault.faultActor(), "urn:portal");
        EXPECT_EQ(fault.detail(), "<detail><why>\xC4\x8D</why></detail>");
    }
}

TEST_F(SoapMessages, AnswerEncodingComesFromTheBytes) {
    // č is 0xE8 in ISO-8859-2.
    std::string latin2 = "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><S:Envelope xmlns:S=\"" +
                         Env + "\"><S:Body><r><x>\xE8</x></r></S:Body></S:Envelope>";
    EXPECT_EQ(readResponseEnvelope(latin2), "\xC4\x8D");

    std::string utf8 = "\xEF\xBB\xBF" + answer("<r><x>\xC4\x8D</x></r>").substr(38);
    std::u16string wide =
        u"<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        u"<S:Body><r><x>\u010D</x></r></S:Body></S:Envelope>";
    std::string utf16le = "\xFF\xFE";
    for (char16_t c : wide) {
        utf16le += static_cast<char>(c & 0xFF);
        utf16le += static_cast<char>(c >> 8);
    }
    EXPECT_EQ(readResponseEnvelope(utf8), "\xC4\x8D");
    EXPECT_EQ(readResponseEnvelope(utf16le), "\xC4\x8D");
}

// Entities that double at each of `levels` steps, the last used in content or in an attribute.
std::string entityBomb(int levels, bool inAttribute) {
    std::string dtd = "<!DOCTYPE S:Envelope [<!ENTITY a0 \"lollollollollollollollol\">";
    for (int i = 1; i <= levels; ++i) {
        dtd += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) dtd += "&a" + std::to_string(i - 1) + ";";
        dtd += "\">";
    }
    const std::string use = "&a" + std::to_string(levels) + ";";
    return dtd + "]>" +
           answer(inAttribute ? "<r><x a=\"" + use + "\"/></r>" : "<r><x>" + use + "</x></r>")
               .substr(38);
}

// A document type declaration is refused where it begins, whatever comes before it: nothing it
// declares is ever expanded, however the prolog tries to hide it.
TEST_F(SoapMessages, DocumentTypeDeclarationIsRefusedBeforeAnythingInIt) {
    const std::string dtd = "<!DOCTYPE S:Envelope [<!ENTITY e \"entity text\">]>";
    const std::string rest = answer("<r><x>&e;</x></r>").substr(38);
    const std::string overTextLimit(10 * 1000 * 1000 + 10, 'p');
    const std::string overNameLimit(60 * 1000, 'n');
    std::u16string wide = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><!DOCTYPE S:Envelope "
                          u"[<!ENTITY e \"x\">]><S:Envelope xmlns:S=\"urn:s\"/>";
    std::string utf16le = "\xFF\xFE";
    for (char16_t c : wide) {
        utf16le += static_cast<char>(c & 0xFF);
        utf16le += static_cast<char>(c >> 8);
    }
    struct Row {
        const char* name;
        std::string answer;
    } rows[] = {
        {"plain", dtd + rest},
        {"after a declaration", "<?xml version=\"1.0\"?>" + dtd + rest},
        {"behind a comment over the text limit", "<!--" + overTextLimit + "-->" + dtd + rest},
        {"behind a processing instruction over the text limit",
         "<?pi " + overTextLimit + "?>" + dtd + rest},
        {"behind a processing instruction whose name is over the name limit",
         "<?" + overNameLimit + "?>" + dtd + rest},
        {"same, with ten nested entities used in one attribute",
         "<?" + overNameLimit + "?>" + entityBomb(10, true)},
        {"after a byte-order mark", "\xEF\xBB\xBF" + dtd + rest},
        {"in UTF-16", utf16le},
        {"only an external subset",
         "<!DOCTYPE S:Envelope SYSTEM \"file:///etc/passwd\">" + answer("<r/>").substr(38)},
        {"cut off inside", "<!DOCTYPE S:Envelope [<!ENTITY e \"entity"},
        {"billion laughs in content", entityBomb(11, false)},
        {"billion laughs in an attribute", entityBomb(11, true)},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(errorOf([&] { readResponseEnvelope(row.answer); }),
                  "SOAP message must not contain a Document Type Declaration")
            << row.name;
        EXPECT_TRUE(xml::hasDocumentTypeDeclaration(row.answer)) << row.name;
    }
}

TEST_F(SoapMessages, DoctypeGuardSaysNoOnlyWhenItReachedTheDocumentElement) {
    struct Row {
        const char* name;
        std::string bytes;
        bool doctype;
    } rows[] = {
        {"envelope", answer("<r/>"), false},
        {"behind a comment and a processing instruction",
         "<!-- c --><?pi data?>" + answer("<r/>").substr(38), false},
        {"document element whose end is broken", "<a><b></a>", false},
        {"empty", "", true},
        {"nothing but a prolog", "<?xml version=\"1.0\"?><!-- c -->", true},
        {"broken prolog", "<?xml version=\"1.0\"?><!- c -->" + answer("<r/>").substr(38), true},
        {"unknown encoding",
         "<?xml version=\"1.0\" encoding=\"x-unknown\"?>" + answer("<r/>").substr(38), true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(xml::hasDocumentTypeDeclaration(row.bytes), row.doctype) << row.name;
}

TEST_F(SoapMessages, AnswerThatIsNotXmlGivesTheParseError) {
    struct Row {
        std::string answer;
        std::string tail;  // after the engine's reason
    } rows[] = {
        {"<html>\n<body><br></body>\n</html>", "\r\nLine: 2\r\n<body><br></body>"},
        {"", "\r\nLine: 1\r\n"},
        {"Internal error", "\r\nLine: 1\r\nInternal error"},
    };
    for (const Row& row : rows) {
        std::string msg = errorOf([&] { readResponseEnvelope(row.answer); });
        ASSERT_GT(msg.size(), row.tail.size()) << msg;
        EXPECT_EQ(msg.substr(msg.size() - row.tail.size()), row.tail) << msg;
        EXPECT_NE(msg.substr(0, msg.size() - row.tail.size()).find_first_not_of(' '),
                  std::string::npos);
    }
}

TEST_F(SoapMessages, ResultLargerThanTheParsersTextLimit) {
    std::string big(12 * 1000 * 1000, 'x');
    big[5] = '\xC4';
    big[6] = '\x8D';
    std::string envelope = answer("<r><Result>" + big + "</Result></r>");
    EXPECT_EQ(readResponseEnvelope(envelope), big);
}

TEST_F(SoapMessages, EnvelopeOutOfAMultipartAnswer) {
    const std::string xmlPart = answer("<r><x>ok</x></r>");
    struct Row {
        const char* name;
        std::string answer;
        std::string boundary;
        std::string expected;
    } rows[] = {
        {"no boundary: the whole answer", xmlPart, "", xmlPart},
        {"the text/xml part",
         "preamble\r\n--MIME_b\r\nContent-Type: application/octet-stream\r\n\r\nbin\r\n"
         "--MIME_b\r\nContent-Type: TEXT/XML; charset=utf-8\r\nContent-ID: <root>\r\n\r\n" +
             xmlPart + "\r\n--MIME_b--\r\n",
         "\"MIME_b\"", xmlPart},
        {"else the first part, line feeds only",
         "--b1\nContent-Type: application/xop+xml\n\n" + xmlPart + "\n--b1\n\nother\n--b1--", "b1",
         xmlPart},
        {"a boundary text inside the content does not split it",
         "--b\r\nContent-Type: text/xml\r\n\r\nx--b y\r\n--b--", "b", "x--b y"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(envelopeFromAnswer(row.answer, row.boundary), row.expected) << row.name;
    EXPECT_EQ(errorOf([&] { envelopeFromAnswer(xmlPart, "zz"); }),
              "Invalid multipart/related answer: no part delimited by boundary \"zz\"");
}
