/*
 * Validates XML text against schemas written to disk and checks that a faulty document is kept
 * apart from a schema that cannot be used: the first yields issues with line numbers, the second
 * an unavailable result with a reason. The fixture gives each test a fresh directory, where
 * includes are resolved beside the schema. Further tests cover the reuse of a compiled schema,
 * refused includes and use from several threads. The last two deal with canonical form and
 * well-formedness and need no schema.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/Error.h"
#include "support/LoopbackHttpServer.h"
#include "xml/Canonical.h"
#include "xml/Validation.h"
#include "xml/Xml.h"

using namespace qpt::xml;
namespace fs = std::filesystem;

namespace {

// Each test writes its schemas into a directory of its own: ctest runs the tests side by side.
class ValidationTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / "qpt_validation_test" / info->name();
        // Clears what an interrupted run may have left, because TearDown() did not get to run
        // then.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Creates the folders a name such as "types/Types.xsd" needs and replaces a file that is
    // already there. The stream is a temporary, so the file is flushed and closed before its path
    // is returned.
    std::string write(const std::string& name, const std::string& content) {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    fs::path dir_;
};

// Status is defined only in the included file, so this schema compiles only when the include is
// found. Several tests put another location in place of the text "types/Types.xsd", which must
// therefore stay as it is written here.
const char* const OrderSchema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:include schemaLocation="types/Types.xsd"/>
  <xs:element name="Order">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="Id" type="xs:string"/>
        <xs:element name="Date" type="xs:date"/>
        <xs:element name="Status" type="Status"/>
      </xs:sequence>
    </xs:complexType>
  </xs:element>
</xs:schema>
)";

const char* const TypesSchema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:simpleType name="Status">
    <xs:restriction base="xs:string">
      <xs:enumeration value="open"/>
      <xs:enumeration value="closed"/>
    </xs:restriction>
  </xs:simpleType>
</xs:schema>
)";

}  // namespace

TEST_F(ValidationTest, ReportsEachErrorWithItsLineAndTheIncludeResolvesBesideTheSchema) {
    write("types/Types.xsd", TypesSchema);
    const std::string schema = write("Order.xsd", OrderSchema);

    // 2024 is a leap year, so February 29 is a valid xs:date; the failing text below uses February
    // 30.
    const ValidationResult ok = validateText(
        "<Order><Id>1</Id><Date>2024-02-29</Date><Status>open</Status></Order>", schema);
    EXPECT_TRUE(ok.valid()) << details(ok);
    EXPECT_EQ(summary(ok), "valid");

    const ValidationResult bad = validateText(
        "<?xml version=\"1.0\"?>\n<Order>\n  <Id>1</Id>\n  <Date>2024-02-30</Date>\n"
        "  <Status>lost</Status>\n</Order>\n",
        schema);
    ASSERT_TRUE(bad.available) << bad.reason;
    ASSERT_EQ(bad.issueCount, 2u) << details(bad);
    EXPECT_EQ(bad.issues[0].line, 4);
    EXPECT_NE(bad.issues[0].message.find("Date"), std::string::npos);
    EXPECT_EQ(bad.issues[1].line, 5);
    EXPECT_NE(bad.issues[1].message.find("lost"), std::string::npos);
    EXPECT_EQ(summary(bad), "2 errors");
    EXPECT_EQ(details(bad).substr(0, 8), "Line 4: ");
}

TEST_F(ValidationTest, KeepsTheFirstIssuesAndCountsThemAll) {
    const std::string schema =
        write("List.xsd", R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="List"><xs:complexType><xs:sequence>
    <xs:element name="N" type="xs:int" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>)");
    std::string text = "<List>";
    // Each x is no xs:int and gives one issue. With 30 counted and "and 10 more" reported, 20 are
    // kept.
    for (int i = 0; i < 30; ++i) text += "<N>x</N>";
    text += "</List>";
    const ValidationResult result = validateText(text, schema);
    EXPECT_EQ(result.issueCount, 30u);
    EXPECT_EQ(result.issues.size(), MaxKeptIssues);
    EXPECT_NE(details(result).find("and 10 more"), std::string::npos);
}

TEST_F(ValidationTest, TextThatIsNotXmlIsOneIssueAtItsLine) {
    write("types/Types.xsd", TypesSchema);
    const std::string schema = write("Order.xsd", OrderSchema);
    const ValidationResult result = validateText("<Order>\n<Id>\n</Order>", schema);
    ASSERT_EQ(result.issueCount, 1u);
    EXPECT_EQ(result.issues[0].line, 3);
    EXPECT_FALSE(result.issues[0].message.empty());
}

TEST_F(ValidationTest, SchemaTheValidatorCannotCompileIsUnavailableNotAFailure) {
    const std::string undefinedType =
        write("Broken.xsd", R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="A" type="NoSuchType"/>
</xs:schema>)");
    const std::string notXml = write("NotXml.xsd", "<xs:schema");
    // Three ways to be unusable: a reference to an undefined type, a file that is not XML, and a
    // file that does not exist.
    for (const std::string& schema : {undefinedType, notXml, (dir_ / "Missing.xsd").string()}) {
        SCOPED_TRACE(schema);
        ValidationResult result;
        EXPECT_NO_THROW(result = validateText("<A/>", schema));
        EXPECT_FALSE(result.available);
        // valid() is false here too, so only available tells a schema that could not be used from
        // a document that failed.
        EXPECT_FALSE(result.valid());
        EXPECT_FALSE(result.reason.empty());
        EXPECT_EQ(summary(result), "validation unavailable");
        EXPECT_EQ(details(result), "validation unavailable: " + result.reason);
    }
}

TEST_F(ValidationTest, IncludesFromTheNetworkAreRefusedWithoutAConnection) {
    qpt::test::LoopbackHttpServer server;
    // The server has a good schema ready, so the unavailable result cannot come from a failed
    // download.
    server.enqueue(qpt::test::ScriptedResponse::answer("HTTP/1.1 200 OK",
                                                       {"Content-Type: text/xml"}, TypesSchema));
    std::string schema = OrderSchema;
    // 15 is the length of "types/Types.xsd".
    schema.replace(schema.find("types/Types.xsd"), 15, server.url("/Types.xsd"));
    const std::string path = write("Remote.xsd", schema);

    const ValidationResult result = validateText("<Order/>", path);
    EXPECT_FALSE(result.available);
    EXPECT_NE(result.reason.find(server.url("/Types.xsd")), std::string::npos) << result.reason;
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(ValidationTest, CompiledSchemaIsKeptUntilAnyFileItReadChanges) {
    const std::string types = write("types/Types.xsd", TypesSchema);
    const std::string schema = write("Order.xsd", OrderSchema);
    const std::string lost =
        "<Order><Id>1</Id><Date>2024-01-01</Date><Status>lost</Status></Order>";
    // This first call compiles the schema; the checks below depend on it having been done.
    ASSERT_EQ(validateText(lost, schema).issueCount, 1u);
    // The schema itself comes first, then the file it includes.
    const std::vector<LoadedFile> files = schemaFiles(schema);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(fs::path(files[0].path), fs::path(schema));
    // Normalized because the include's path may be spelled differently from the one write()
    // returned.
    EXPECT_EQ(fs::path(files[1].path).lexically_normal(), fs::path(types).lexically_normal());

    // Only the included file changes: the same process sees the new verdict.
    std::string widened = TypesSchema;
    // A replaced length of 0 makes this an insertion: "lost" becomes a permitted value ahead of
    // "closed".
    widened.replace(widened.find("<xs:enumeration value=\"closed\"/>"), 0,
                    "<xs:enumeration value=\"lost\"/>");
    write("types/Types.xsd", widened);
    EXPECT_TRUE(validateText(lost, schema).valid());

    // Gone, the include is missed at once.
    fs::remove(types);
    // The schema compiled a moment ago must not be used once its include has gone.
    EXPECT_FALSE(validateText(lost, schema).available);
}

// Includes are judged on the file the engine opened: a pipe, a device, a folder or a file over
// the bound is refused at once, naming the file and why, and nothing waits on it.
TEST_F(ValidationTest, AnIncludeThatIsNoBoundedRegularFileIsRefusedAtOnce) {
    const std::string fifo = (dir_ / "types" / "Pipe.xsd").string();
    fs::create_directories(dir_ / "types");
    // Nothing ever writes to this pipe, so an ordinary blocking open for reading would hang the
    // test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = (dir_ / "Huge.xsd").string();
    write("Huge.xsd", "<x/>");
    // One byte over the bound, which the expected message gives as 67108864, or 64 * 1024 * 1024.
    // Resizing extends the file without writing its content out.
    fs::resize_file(huge, MaxIncludedFileBytes + 1);
    fs::create_directories(dir_ / "Folder.xsd");
    const struct {
        std::string location;
        std::string refused;
    } cases[] = {
        {"types/Pipe.xsd", "\"" + fifo + "\". Not a regular file"},
        {"/dev/stdin", "Not a regular file"},
        {"/dev/zero", "\"/dev/zero\". Not a regular file"},
        {"Folder.xsd", "Not a regular file"},
        {"Huge.xsd", "The file is larger than 67108864 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        std::string text = OrderSchema;
        text.replace(text.find("types/Types.xsd"), 15, c.location);
        // Each case overwrites the same schema file, so a result kept from the case before would
        // show up as the wrong reason.
        const std::string schema = write("Hostile.xsd", text);
        const ValidationResult result = validateText("<Order/>", schema);
        EXPECT_FALSE(result.available);
        EXPECT_NE(result.reason.find(c.refused), std::string::npos) << result.reason;
        // Searching backwards from position 0 can match only at the very start, so this checks the
        // prefix.
        EXPECT_EQ(result.reason.rfind("Cannot open file", 0), 0u) << result.reason;
    }
}

TEST_F(ValidationTest, ThreadsShareOneSchema) {
    write("types/Types.xsd", TypesSchema);
    const std::string schema = write("Order.xsd", OrderSchema);
    const std::string good =
        "<Order><Id>1</Id><Date>2024-01-01</Date><Status>open</Status></Order>";
    const std::string bad = "<Order><Id>1</Id><Date>x</Date><Status>open</Status></Order>";
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so no lock is needed; the totals are read after all
    // threads have been joined.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                if (!validateText(good, schema).valid()) ++wrong[t];
                // Good and bad documents alternate in every thread, so an issue that strayed from
                // one call into another would make a good text invalid or raise this count above
                // 1.
                if (validateText(bad, schema).issueCount != 1) ++wrong[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(CanonicalForm, IgnoresLayoutAttributeOrderAndQuotingButNotContent) {
    const std::string compact = "<a x=\"1\" y='2'><b>t</b><c/></a>";
    const std::string indented =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a y=\"2\" x=\"1\">\n  <b>t</b>\n  "
        "<c></c>\n</a>\n";
    EXPECT_EQ(canonicalForm(compact), canonicalForm(indented));
    EXPECT_NE(canonicalForm(compact), canonicalForm("<a x=\"1\" y='2'><b>u</b><c/></a>"));
    // The blank before t stands in an element that holds only text, so it is content, unlike the
    // indentation between elements above.
    EXPECT_NE(canonicalForm(compact), canonicalForm("<a x=\"1\" y='2'><b> t</b><c/></a>"));
}

TEST(WellFormedText, AgreesWithTheParser) {
    // Accepted and rejected texts are mixed: nothing at all, an unclosed element, an undefined
    // entity, two roots and a repeated attribute stand beside well-formed ones.
    const char* const texts[] = {
        "",
        "<a/>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><a>Kovač</a>",
        "<a><b></a>",
        "<a>&undefined;</a>",
        "not xml",
        "<a/><b/>",
        "<a x='1' x='2'/>",
    };
    for (const char* text : texts) {
        bool parses = true;
        try {
            parseText(text);
        } catch (const qpt::Error&) {
            parses = false;
        }
        // The expected value is whatever parseText() just did, not a fixed verdict, so the two
        // functions are held to each other.
        EXPECT_EQ(isWellFormedText(text), parses) << text;
    }
}
