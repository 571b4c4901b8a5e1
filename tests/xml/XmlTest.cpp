/*
 * Exercises the XML wrapper over libxml2 and its XSLT engine: parsing bytes, text and files,
 * building and editing trees, saving them, and transforming them with stylesheets. Documents are
 * held by DocPtr, while the xmlNode pointers taken from them are plain views that live no longer
 * than the document. Failures are read as message strings through errorOf, which gives "<no
 * error>" when nothing was thrown. Tests that need files share one scratch directory, so the file
 * names in it must differ. The transform tests collect their output through a callback and compare
 * it as raw bytes.
 */
#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/Error.h"
#include "xml/Xml.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

using namespace qpt;
using namespace qpt::xml;
namespace fs = std::filesystem;

namespace {

using qpt::test::errorOf;

// This program's own scratch directory, gone when it ends.
const fs::path& scratch() {
    // Created on the first call and destroyed when the program ends, so the paths handed out stay
    // usable throughout all tests.
    static const qpt::test::TempDir dir("qpt-xml");
    return dir.dir();
}

fs::path tempFile(const std::string& name, const std::string& content) {
    fs::path p = scratch() / name;
    // The unnamed stream closes at the end of this statement, so the content is on disk before the
    // path is returned. Binary mode keeps line ends as given.
    std::ofstream(p, std::ios::binary) << content;
    return p;
}

}  // namespace

TEST(XmlParse, ErrorMessageNamesReasonLineAndFortyCharactersOfTheLine) {
    std::string src =
        "<?xml version=\"1.0\"?>\n<root>\n  <child "
        "attr=\"1\">0123456789012345678901234567890123456789XYZ\n</root>\n";
    // The message has three parts separated by CR LF: the reason, the line number and the text of
    // that line. The checks below take it apart in this order.
    std::string msg = errorOf([&] { parseBytes(src); });
    auto first = msg.find("\r\n");
    ASSERT_NE(first, std::string::npos) << msg;
    EXPECT_FALSE(msg.substr(0, first).empty());
    std::string rest = msg.substr(first + 2);
    EXPECT_EQ(rest.substr(0, 8), "Line: 4\r");
    EXPECT_EQ(rest.substr(rest.find("\r\n") + 2), "</root>");

    // A line longer than 40 characters is cut at 40 characters, counted as characters.
    std::string longLine = "<a>" + std::string(20, 'x') + "čččččččččččččččččččč" + "<b></a>";
    msg = errorOf([&] { parseBytes(longLine); });
    std::string tail = msg.substr(msg.rfind("\r\n") + 2);
    // "<a>" and 20 x make 23 characters, which leaves room for 17 of the two-byte letters. A cut
    // at 40 bytes would keep 8 of them and split the ninth.
    EXPECT_EQ(tail, "<a>" + std::string(20, 'x') + "ččččččččččččččččč");
}

TEST(XmlParse, MissingFileUsesTheSameForm) {
    // No line was read, so the number is 0 and nothing follows the last line break.
    std::string msg = errorOf([] { parseFile("/nonexistent/dir/x.xsd"); });
    EXPECT_EQ(
        msg,
        "Cannot open file \"/nonexistent/dir/x.xsd\". No such file or directory\r\nLine: 0\r\n");
}

TEST(XmlParse, BadInputGivesParseErrorsNotCrashes) {
    std::string deep;
    for (int i = 0; i < 10000; ++i) deep += "<e>";
    // The binary case needs its explicit length because it begins with a zero byte, which would
    // otherwise end the string at once. The 12 bytes are 4 escaped ones, 7 letters and the
    // literal's closing zero.
    const std::string cases[] = {
        "",                                          // empty bytes
        std::string("\x00\xff\xfe\x01garbage", 12),  // binary
        "<a><b></a>",                                // not well-formed
        deep,                                        // nesting beyond the parser's depth limit
    };
    for (const auto& c : cases) {
        std::string msg = errorOf([&] { parseBytes(c); });
        EXPECT_NE(msg, "<no error>");
        EXPECT_NE(msg.find("\r\nLine: "), std::string::npos) << msg;
    }
}

TEST(XmlParse, NeverResolvesExternalEntitiesOrLoadsDtds) {
    fs::path secret = tempFile("secret.txt", "TOPSECRET");
    // The entity is declared inside the document and points at a file that does exist, so its
    // content would show up in the text if the parser loaded it.
    std::string src =
        "<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + secret.string() + "\">]><a>&x;</a>";
    DocPtr doc = parseBytes(src);
    // The parse itself succeeds; the reference just contributes nothing from the file.
    EXPECT_EQ(textContent(rootElement(doc.get())).find("TOPSECRET"), std::string::npos);

    // A DTD on the network is not fetched (the parse would otherwise stall or fail on it).
    DocPtr doc2 = parseBytes("<!DOCTYPE a SYSTEM \"http://192.0.2.1/x.dtd\"><a>ok</a>");
    EXPECT_EQ(textContent(rootElement(doc2.get())), "ok");
}

TEST(XmlParse, SchemaModeDropsBlankTextOnly) {
    std::string src = "<a>\n  <b> x </b>\n  <c/>\n</a>";
    DocPtr keep = parseBytes(src);
    DocPtr drop = parseBytes(src, {.dropBlankText = true});
    // Three blank texts, before, between and after b and c, plus the two elements make 5. Without
    // the blank ones 2 remain.
    EXPECT_EQ(childNodeCount(rootElement(keep.get())), 5u);
    EXPECT_EQ(childNodeCount(rootElement(drop.get())), 2u);
    // The spaces around x stay, since a text is dropped only when it is blank as a whole.
    EXPECT_EQ(textContent(childElements(rootElement(drop.get()))[0]), " x ");
}

TEST(XmlParse, TextIsTakenAsUtf8WhateverTheDeclarationSays) {
    DocPtr doc = parseText("<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><a>č</a>");
    EXPECT_EQ(textContent(rootElement(doc.get())), "č");
    // Bytes follow their declaration.
    DocPtr bytes = parseBytes("<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><a>\xE8</a>");
    // The byte E8 is č in ISO-8859-2, so the tree holds the same UTF-8 text as in the case above.
    EXPECT_EQ(textContent(rootElement(bytes.get())), "č");
    // An empty text is an empty document.
    DocPtr empty = parseText("");
    EXPECT_EQ(rootElement(empty.get()), nullptr);
}

TEST(XmlBuild, DeclarationIsWrittenVersionEncodingStandalone) {
    DocPtr doc = newDocument();
    // Set before the encoding on purpose of the check below: the declaration's order does not
    // depend on the order of the calls.
    setStandalone(doc.get(), "yes");
    setEncoding(doc.get(), "UTF-8");
    xmlNode* root = setRootElement(doc.get(), "R");
    // appendElement returns the new element, so the inner call creates O and the outer one puts A
    // inside it. The text is passed raw and escaped when written.
    appendElement(appendElement(root, "O"), "A", "a<&>b");
    appendElement(root, "E");
    std::string text = toBytes(doc.get());
    EXPECT_EQ(text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<R><O><A>a&lt;&amp;&gt;b</A></O><E/></R>\n");
    setEncoding(doc.get(), "");
    setStandalone(doc.get(), "");
    EXPECT_EQ(toBytes(doc.get()).substr(0, 22), "<?xml version=\"1.0\"?>\n");
}

TEST(XmlBuild, BytesFollowTheDeclaredEncodingTextStaysUtf8) {
    DocPtr doc = newDocument();
    setEncoding(doc.get(), "ISO-8859-2");
    setRootElement(doc.get(), "a");
    appendText(rootElement(doc.get()), "č");
    // The same tree gives two outputs: toBytes converts to the declared encoding, while toText
    // keeps the letter in UTF-8 even though its declaration still names ISO-8859-2.
    EXPECT_NE(toBytes(doc.get()).find("<a>\xE8</a>"), std::string::npos);
    std::string text = toText(doc.get());
    EXPECT_NE(text.find("encoding=\"ISO-8859-2\""), std::string::npos) << text;
    EXPECT_NE(text.find("<a>č</a>"), std::string::npos) << text;

    // Without a declared encoding the bytes are UTF-8, not character references.
    setEncoding(doc.get(), "");
    EXPECT_EQ(toBytes(doc.get()), "<?xml version=\"1.0\"?>\n<a>č</a>\n");
}

TEST(XmlBuild, AttributesSetInPlaceReadAsNullWhenAbsentAndRemoved) {
    DocPtr doc = newDocument();
    xmlNode* e = setRootElement(doc.get(), "t");
    setAttribute(e, "name", "n");
    setAttribute(e, "title", "");
    setAttribute(e, "type", "complex");
    // Setting an existing attribute replaces its value and leaves it in first place, so the order
    // written stays name, title, type.
    setAttribute(e, "name", "changed & <quoted>");
    EXPECT_EQ(nodeXml(e), "<t name=\"changed &amp; &lt;quoted&gt;\" title=\"\" type=\"complex\"/>");
    EXPECT_EQ(attribute(e, "name"), "changed & <quoted>");
    EXPECT_EQ(attribute(e, "title"), "");
    // An absent attribute is told apart from one that is present without a value, which is why the
    // result is an optional.
    EXPECT_EQ(attribute(e, "missing"), std::nullopt);
    removeAttribute(e, "title");
    // Removing an attribute that does not exist changes nothing and raises no error.
    removeAttribute(e, "missing");
    EXPECT_EQ(nodeXml(e), "<t name=\"changed &amp; &lt;quoted&gt;\" type=\"complex\"/>");
}

TEST(XmlBuild, NamespacedElementsAndPrefixedAttributes) {
    DocPtr doc = newDocument();
    const char* env = "http://schemas.xmlsoap.org/soap/envelope/";
    // The document itself is passed as the parent, which makes Envelope its root element.
    xmlNode* envelope =
        appendElementNS(reinterpret_cast<xmlNode*>(doc.get()), "SOAP-ENV", env, "Envelope");
    declareNamespace(envelope, "xsi", "http://www.w3.org/2001/XMLSchema-instance");
    // This prefix and URI are already declared on Envelope, so the output does not declare them
    // again on Body. NS1 below is new and is declared on Op itself.
    xmlNode* body = appendElementNS(envelope, "SOAP-ENV", env, "Body");
    xmlNode* op = appendElementNS(body, "NS1", "urn:x", "Op");
    xmlNode* arg = appendElement(op, "ARequest", "abc");
    // The attribute is written and read back under its prefixed name; the declaration it relies on
    // was put on Envelope beforehand.
    setAttribute(arg, "xsi:type", "xsd:string");
    EXPECT_EQ(nodeXml(envelope),
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><SOAP-ENV:Body>"
              "<NS1:Op xmlns:NS1=\"urn:x\"><ARequest xsi:type=\"xsd:string\">abc</ARequest>"
              "</NS1:Op></SOAP-ENV:Body></SOAP-ENV:Envelope>");
    EXPECT_EQ(attribute(arg, "xsi:type"), "xsd:string");
    EXPECT_EQ(localName(op), "Op");
    EXPECT_EQ(prefix(op), "NS1");
    EXPECT_EQ(namespaceUri(op), "urn:x");
    EXPECT_EQ(qualifiedName(body), "SOAP-ENV:Body");
    // The search climbs from the argument through Op and Body to Envelope, where xsi is declared.
    EXPECT_EQ(lookupNamespace(arg, "xsi"), "http://www.w3.org/2001/XMLSchema-instance");
    EXPECT_EQ(lookupNamespace(arg, "nope"), std::nullopt);
}

TEST(XmlBuild, ChildNodesListedCountedAndRemoved) {
    DocPtr doc = parseBytes("<a>t<!--c--><b/><![CDATA[<x>]]><?pi d?></a>");
    xmlNode* a = rootElement(doc.get());
    // Text, comment, element b, CDATA and processing instruction: 5 nodes, of which only b is an
    // element.
    EXPECT_EQ(childNodeCount(a), 5u);
    EXPECT_EQ(childElements(a).size(), 1u);
    auto nodes = childNodes(a);
    EXPECT_EQ(nodeXml(nodes[3]), "<![CDATA[<x>]]>");
    // Index 2 is b. The list was taken before the removal, so its indexes still refer to the
    // original order.
    removeChild(nodes[2]);
    EXPECT_EQ(nodeXml(a), "<a>t<!--c--><![CDATA[<x>]]><?pi d?></a>");
}

TEST(XmlSave, FileErrorsAreReported) {
    DocPtr doc = parseBytes("<a/>");
    fs::path ok = scratch() / "saved.xml";
    saveToFile(doc.get(), ok.string());
    EXPECT_EQ(textContent(rootElement(parseFile(ok.string()).get())), "");
    std::string msg = errorOf([&] { saveToFile(doc.get(), "/nonexistent/dir/out.xml"); });
    // rfind with position 0 tests for a prefix. The system's own reason follows it and is left out
    // of the comparison.
    EXPECT_EQ(msg.rfind("Cannot create file \"/nonexistent/dir/out.xml\". ", 0), 0u) << msg;
}

namespace {
// Parses both inputs and gathers the result in one string. The callback appends, because the
// output may arrive in several pieces, and a fault in either input or in the transform reaches the
// caller as an exception.
std::string runTransform(const std::string& source, const std::string& xsl) {
    DocPtr src = parseBytes(source);
    DocPtr style = parseBytes(xsl);
    std::string out;
    transform(src.get(), style.get(), [&](const char* d, std::size_t n) { out.append(d, n); });
    return out;
}
// Opens the stylesheet element without closing it, so each user must append the end tag. Listing
// exsl as an extension prefix makes the engine treat exsl:document as an instruction and not as
// plain output.
const char* kXslHead =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
    "xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\">";
}  // namespace

TEST(XmlTransform, WritesResultInTheOutputEncoding) {
    std::string out = runTransform(
        "<r><v>č</v></r>",
        std::string(kXslHead) +
            "<xsl:output method=\"html\" encoding=\"ISO-8859-2\"/>"
            "<xsl:template match=\"/\"><p><xsl:value-of select=\"r/v\"/></p></xsl:template>"
            "</xsl:stylesheet>");
    EXPECT_NE(out.find("<p>\xE8</p>"), std::string::npos) << out;
}

TEST(XmlTransform, StylesheetFaultsAreReported) {
    std::string msg = errorOf([] {
        // The select expression is no valid XPath, so the fault lies in compiling the stylesheet;
        // the second case is well-formed XML whose root is no stylesheet.
        runTransform("<r/>", std::string(kXslHead) +
                                 "<xsl:template match=\"/\"><xsl:value-of "
                                 "select=\"(((\"/></xsl:template></xsl:stylesheet>");
    });
    EXPECT_NE(msg, "<no error>");
    msg = errorOf([] { runTransform("<r/>", "<notastylesheet/>"); });
    EXPECT_NE(msg, "<no error>");
}

// The XSLT engine reports a stylesheet's compile errors through one handler for the whole
// process: transforms on several threads each get their own messages, never another's.
TEST(XmlTransform, ParallelTransformsKeepTheirOwnMessages) {
    constexpr int Threads = 4;
    // One slot for each thread, sized before any of them starts. Each writes only its own slot, so
    // no lock is needed as long as the vector does not grow.
    std::vector<std::string> wrong(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        // t is copied because the loop goes on changing it, while wrong is shared by reference and
        // outlives the threads, which are joined below.
        threads.emplace_back([t, &wrong] {
            // The mark is both the invalid expression and the thread's signature, since the
            // engine's message is expected to quote it.
            const std::string mark = "zz" + std::to_string(t) + "(((";
            const std::string xsl = std::string(kXslHead) +
                                    "<xsl:template match=\"/\"><xsl:value-of select=\"" + mark +
                                    "\"/></xsl:template></xsl:stylesheet>";
            for (int i = 0; i < 100 && wrong[t].empty(); ++i) {
                const std::string msg = errorOf([&] { runTransform("<r/>", xsl); });
                for (int other = 0; other < Threads; ++other) {
                    const bool found =
                        msg.find("zz" + std::to_string(other) + "(((") != std::string::npos;
                    // Records a message that lacks the thread's own mark or holds another's. With
                    // t = 1, finding zz2((( gives true against false and is kept, which also ends
                    // this thread's loop.
                    if (found != (other == t)) wrong[t] = msg;
                }
            }
        });
    }
    // All threads must have finished before wrong is read.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<std::string>(Threads));
}

TEST(XmlTransform, CannotWriteFilesOrReachTheNetwork) {
    fs::path target = scratch() / "written-by-xslt.txt";
    // Clears the target first, so that a file found afterwards can only come from this transform.
    fs::remove(target);
    std::string msg = errorOf([&] {
        runTransform("<r/>",
                     std::string(kXslHead) + "<xsl:template match=\"/\"><exsl:document href=\"" +
                         target.string() +
                         "\" method=\"text\">x</exsl:document></xsl:template></xsl:stylesheet>");
    });
    EXPECT_FALSE(fs::exists(target));
    EXPECT_NE(msg, "<no error>");

    std::string out;
    msg = errorOf([&] {
        out = runTransform("<r/>", std::string(kXslHead) +
                                       "<xsl:template match=\"/\"><x><xsl:value-of "
                                       "select=\"document('http://192.0.2.1/a.xml')\"/></x>"
                                       "</xsl:template></xsl:stylesheet>");
    });
    EXPECT_EQ(out.find("192.0.2.1"), std::string::npos);
}

TEST(XmlTransform, DocumentReadsLocalFilesBesideTheStylesheet) {
    fs::path side = tempFile("side.xml", "<t>from-side</t>");
    // Text output has no declaration or markup, so the result can be compared whole with the
    // content of t in the side file.
    std::string out = runTransform(
        "<r/>", std::string(kXslHead) + "<xsl:output method=\"text\"/><xsl:template match=\"/\">" +
                    "<xsl:value-of select=\"document('" + side.string() +
                    "')/t\"/></xsl:template></xsl:stylesheet>");
    EXPECT_EQ(out, "from-side");
}

// An answer parsed for display keeps its short texts inside their nodes. Saved and transformed,
// it must give the very bytes an ordinary tree gives, also through a stylesheet that strips
// blank text from the source tree as it runs.
TEST(XmlTransform, AnAnswerParsedForDisplaySavesAndTransformsLikeAnyOther) {
    std::string answer = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Customer id=\"C-1\">\n";
    // Varies the texts over 3000 rounds: i = 4 gives the short "04 100", while i = 3, like each
    // multiple of 3, gives a long text with an entity and a CDATA section. Comments, blank runs
    // and empty elements come in between.
    for (int i = 0; i < 3000; ++i)
        answer += "  <Phone kind=\"k" + std::to_string(i % 7) + "\">0" + std::to_string(i) +
                  (i % 3 ? " 100" : " &amp; <![CDATA[<x>]]> a text well over sixteen bytes") +
                  "</Phone>\n  <!-- c" + std::to_string(i) + " --> <Empty/>\t\n";
    answer += "<?pi data?> č</Customer>\n";
    const std::string copyAll = std::string(kXslHead) +
                                "<xsl:output method=\"xml\"/><xsl:template match=\"/\">"
                                "<xsl:copy-of select=\".\"/></xsl:template></xsl:stylesheet>";
    // Lists each node of the source after the blank texts are stripped, so a blank node that
    // wrongly remained in one tree would add an item to its list.
    const std::string stripping = std::string(kXslHead) +
                                  "<xsl:strip-space elements=\"*\"/><xsl:output method=\"html\"/>"
                                  "<xsl:template match=\"/\"><ul><xsl:for-each select=\"//node()\">"
                                  "<li><xsl:value-of select=\".\"/></li></xsl:for-each></ul>"
                                  "</xsl:template></xsl:stylesheet>";
    // QPT_SOURCE_DIR has to be a string literal set by the build, since it is joined to the path
    // at compile time.
    const std::string defaultStylesheet = QPT_SOURCE_DIR "/resources/quarnportal.xslt";
    // The third, empty entry selects the default stylesheet from the resources.
    for (const std::string& xsl : {copyAll, stripping, std::string()}) {
        // Both trees are parsed again for each stylesheet, because a transform that strips blank
        // text alters its source tree.
        DocPtr shown = parseTextForDisplay(answer);
        DocPtr plain = parseText(answer);
        // Compared before the transforms run, while both trees are still as parsed.
        EXPECT_EQ(toBytes(shown.get()), toBytes(plain.get()));
        DocPtr style = xsl.empty() ? parseFile(defaultStylesheet) : parseBytes(xsl);
        std::string fromShown;
        std::string fromPlain;
        transform(shown.get(), style.get(),
                  [&](const char* d, std::size_t n) { fromShown.append(d, n); });
        transform(plain.get(), style.get(),
                  [&](const char* d, std::size_t n) { fromPlain.append(d, n); });
        // Keeps the comparison below from passing on two outputs that are equal only because both
        // are nearly empty.
        EXPECT_GT(fromPlain.size(), answer.size() / 4);
        EXPECT_EQ(fromShown, fromPlain);
    }
}
