/*
 * Checks how a stylesheet's result reaches a file, and what the default stylesheet makes of
 * typical answers. The TransformToFile tests pair small inline stylesheets with files that are
 * overlong, locked, impossible to create or impossible to write, and compare the content or the
 * exact error text. The DefaultStylesheet tests put a copy of the real stylesheet beside a table
 * description written for the test, transform an answer and search the page. All of them share one
 * scratch directory, so each test keeps to file names or a subdirectory of its own.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include "core/Error.h"
#include "response/ErrorDocument.h"
#include "response/TransformToFile.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"
#include "xml/Xml.h"

using namespace qpt;
namespace fs = std::filesystem;

namespace {

// This program's own scratch directory, gone when it ends.
const fs::path& workDir() {
    // Made at the first call and shared by the tests that follow; being static, it is removed at
    // program exit and not between tests.
    static const qpt::test::TempDir dir("qpt-transform");
    return dir.dir();
}

// A file that cannot be opened reads as an empty string, so a missing result shows up as a failed
// comparison and not as an error of its own.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

using qpt::test::errorOf;

// Leaves the stylesheet element open: whatever is appended has to end with its closing tag.
const char* kHead =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">";

// The default stylesheet copied into dir beside the given response-table description, parsed.
xml::DocPtr defaultStylesheetIn(const fs::path& dir, const std::string& responseTables) {
    fs::create_directories(dir);
    fs::copy_file(fs::path(QPT_SOURCE_DIR) / "resources/quarnportal.xslt", dir / "quarnportal.xslt",
                  fs::copy_options::overwrite_existing);
    // The temporary stream is closed at the end of this statement, so the description is complete
    // on disk before anything reads it.
    std::ofstream(dir / "responsetables.xml") << responseTables;
    // Parsed from its path rather than from text, so that the document has a location against
    // which relative references can be resolved.
    return xml::parseFile((dir / "quarnportal.xslt").string());
}

}  // namespace

TEST(TransformToFile, ReplacesTheFileWithTheResult) {
    fs::path out = workDir() / "tmp.html";
    // Far longer than the three characters of the result: if the old content were overwritten but
    // not cut off, a tail of x's would remain and the comparison would fail.
    std::ofstream(out) << std::string(10000, 'x');
    xml::DocPtr src = xml::parseText("<r><v>1</v></r>");
    xml::DocPtr xsl =
        xml::parseText(std::string(kHead) +
                       "<xsl:output method=\"text\"/><xsl:template match=\"/\">v=<xsl:value-of "
                       "select=\"r/v\"/></xsl:template></xsl:stylesheet>");
    response::transformToFile(src.get(), xsl.get(), out.string());
    EXPECT_EQ(readFile(out), "v=1");
}

TEST(TransformToFile, FailuresLeaveTheFileCreatedAndClosed) {
    fs::path out = workDir() / "failing.html";
    xml::DocPtr src = xml::parseText("<r/>");
    // terminate="yes" makes the engine give up in the middle of the transformation, and the
    // message text has to turn up in the error raised.
    xml::DocPtr xsl =
        xml::parseText(std::string(kHead) +
                       "<xsl:template match=\"/\"><xsl:message terminate=\"yes\">stop "
                       "here</xsl:message></xsl:template></xsl:stylesheet>");
    std::string msg =
        errorOf([&] { response::transformToFile(src.get(), xsl.get(), out.string()); });
    EXPECT_NE(msg.find("stop here"), std::string::npos) << msg;
    EXPECT_TRUE(fs::exists(out));
    // Closed: it can be written again at once.
    std::ofstream again(out);
    EXPECT_TRUE(again.good());

    // The same stylesheet would stop with its own message if it ran. Getting the file error
    // instead shows that the file is opened before the transformation starts.
    msg = errorOf(
        [&] { response::transformToFile(src.get(), xsl.get(), "/nonexistent/dir/tmp.html"); });
    EXPECT_EQ(msg, "Cannot create file \"/nonexistent/dir/tmp.html\". No such file or directory");
}

// A file another writer holds keeps its content: it is emptied only once the lock is ours.
TEST(TransformToFile, FileHeldByAnotherWriterIsLeftAsItIs) {
    const fs::path out = workDir() / "held.html";
    std::ofstream(out) << "the other writer's page";
    // flock locks belong to the open file description, so this second descriptor conflicts with
    // the one transformToFile opens even within one process. Read access is enough to take an
    // exclusive lock.
    const int other = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    xml::DocPtr src = xml::parseText("<r/>");
    // A stylesheet without templates still works through the built-in rules, so the error expected
    // below can come only from the lock.
    xml::DocPtr xsl = xml::parseText(std::string(kHead) + "</xsl:stylesheet>");
    EXPECT_EQ(errorOf([&] { response::transformToFile(src.get(), xsl.get(), out.string()); }),
              "Cannot create file \"" + out.string() + "\". " + std::strerror(EWOULDBLOCK));
    ::close(other);
    EXPECT_EQ(readFile(out), "the other writer's page");
}

// A failed write reports the system's reason, carried out of the engine's output callback.
TEST(TransformToFile, FailedWriteReportsTheSystemsReason) {
    xml::DocPtr src = xml::parseText("<r/>");
    // The template must produce some text, since an empty result might never reach the device or
    // the throwing sink below.
    xml::DocPtr xsl =
        xml::parseText(std::string(kHead) +
                       "<xsl:output method=\"text\"/><xsl:template match=\"/\">some "
                       "output</xsl:template></xsl:stylesheet>");
    // Writing to this device always fails as a full disk does.
    EXPECT_EQ(errorOf([&] { response::transformToFile(src.get(), xsl.get(), "/dev/full"); }),
              "Cannot write file \"/dev/full\". No space left on device");
    // Whatever the sink raises comes out as it was raised, also running out of memory.
    EXPECT_THROW(xml::transform(src.get(), xsl.get(),
                                [](const char*, std::size_t) { throw std::bad_alloc(); }),
                 std::bad_alloc);
}

// The default stylesheet renders an error document as an error box and a described answer
// with its documented captions.
TEST(DefaultStylesheet, RendersErrorsTablesAndUnknownAnswers) {
    const fs::path dir = workDir() / "stylesheet";
    xml::DocPtr xsl = defaultStylesheetIn(
        dir,
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><responsetables>"
        "<response name=\"Customer\" title=\"Customer (Customer)\">"
        "<table name=\"mastertable\" title=\"\" type=\"master\">"
        "<column name=\"Name\" caption=\"Full name\" type=\"string\"/></table>"
        "<table name=\"Phone\" title=\"Phone numbers\"/></response></responsetables>");
    // Each call writes the same tmp.html again, so a page has to be checked before the next render
    // replaces it.
    auto render = [&](const std::string& answer) {
        xml::DocPtr src = xml::parseText(answer);
        response::transformToFile(src.get(), xsl.get(), (dir / "tmp.html").string());
        return readFile(dir / "tmp.html");
    };
    std::string html = render(response::errorDocument("Boom <here>"));
    EXPECT_NE(html.find("class=\"error\""), std::string::npos);
    EXPECT_NE(html.find("2000"), std::string::npos);
    // The message's angle brackets must arrive escaped, so that the browser shows them as text
    // instead of reading a tag.
    EXPECT_NE(html.find("Boom &lt;here&gt;"), std::string::npos);

    // Only the inner Customer element is described, not the OrderResponse around it. "Full name"
    // and "Phone numbers" occur nowhere in the answer, so they can come only from the description.
    html = render(
        "<OrderResponse><Customer><Name>Ana</Name><Phone>1</Phone><Phone>2</Phone></Customer></"
        "OrderResponse>");
    EXPECT_NE(html.find("<th>Full name</th>"), std::string::npos) << html;
    EXPECT_NE(html.find("<td>Ana</td>"), std::string::npos);
    EXPECT_NE(html.find("Phone numbers"), std::string::npos);

    // No response named Other is described, so this answer takes the fallback, an outline of its
    // elements.
    html = render("<Other><x>7</x></Other>");
    EXPECT_NE(html.find("class=\"outline\""), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
}

// A structured detail table has one row per innermost record. Each cell takes its value from
// that record or from the records enclosing it, never from a neighbouring record or from the
// next table's holder; master columns come from the holder of the rows.
TEST(DefaultStylesheet, DetailRowsTakeTheirValuesFromTheirOwnRecords) {
    const fs::path dir = workDir() / "detail";
    // detail="Item" names the record that makes a row. Carrier and Note are marked as master
    // columns, to be taken from the Packages element that holds the rows; PackageId sits in
    // between, on the Package around the items.
    xml::DocPtr xsl = defaultStylesheetIn(
        dir,
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><responsetables>"
        "<response name=\"Shipment\" title=\"Shipment (Shipment)\">"
        "<table name=\"Packages\" title=\"Packages\" type=\"complex\" detail=\"Item\">"
        "<column name=\"Carrier\" caption=\"\" type=\"string\" master=\"true\"/>"
        "<column name=\"PackageId\" caption=\"\" type=\"string\"/>"
        "<column name=\"Article\" caption=\"\" type=\"string\"/>"
        "<column name=\"Quantity\" caption=\"\" type=\"int\"/>"
        "<column name=\"Note\" caption=\"\" type=\"string\" master=\"true\"/>"
        "</table></response></responsetables>");
    // The gaps are deliberate: item B has no Quantity, and the second Packages has neither a
    // PackageId nor a Note. Each gap has a neighbour whose value could be picked up by mistake.
    xml::DocPtr src = xml::parseText(
        "<ShipResponse><Shipment>"
        "<Packages><Carrier>Post</Carrier>"
        "<Package><PackageId>P-1</PackageId><Items>"
        "<Item><Article>A</Article><Quantity>2</Quantity></Item>"
        "<Item><Article>B</Article></Item></Items></Package>"
        "<Package><PackageId>P-2</PackageId><Items>"
        "<Item><Article>C</Article><Quantity>5</Quantity></Item></Items></Package>"
        "<Note>fragile</Note></Packages>"
        "<Packages><Carrier>Courier</Carrier>"
        "<Package><Items><Item><Article>D</Article><Quantity>1</Quantity></Item></Items></Package>"
        "</Packages></Shipment></ShipResponse>");
    response::transformToFile(src.get(), xsl.get(), (dir / "tmp.html").string());
    std::string html = readFile(dir / "tmp.html");
    // Line breaks between the tags would split the expected text, so they are dropped before the
    // search.
    std::erase(html, '\n');

    // Four items give four rows. B's quantity stays empty instead of repeating A's 2 or taking C's
    // 5, and the Courier row shows neither P-2 nor "fragile". The closing table tag at the end
    // proves that no further row follows.
    const std::string rows =
        "<tr><td>Post</td><td>P-1</td><td>A</td><td>2</td><td>fragile</td></tr>"
        "<tr><td>Post</td><td>P-1</td><td>B</td><td></td><td>fragile</td></tr>"
        "<tr><td>Post</td><td>P-2</td><td>C</td><td>5</td><td>fragile</td></tr>"
        "<tr><td>Courier</td><td></td><td>D</td><td>1</td><td></td></tr></table>";
    EXPECT_NE(html.find(rows), std::string::npos) << html;
}
