#include <gtest/gtest.h>

#include <string>

#include "response/SendValidation.h"
#include "schema/Schema.h"

using namespace qpt;

namespace {

const response::RequestSchemaRoots OrderSchema{
    QPT_SOURCE_DIR "/examples/OrderRequest.xsd", "", {"OrderRequest", "GetCustomer", "PlaceOrder"}};

TEST(CustomRequestWarning, TheRootsAreThoseTheLoadedSchemaDeclares) {
    const std::string path = QPT_SOURCE_DIR "/examples/OrderRequest.xsd";
    const response::RequestSchemaRoots roots =
        response::requestSchemaRoots(*schema::LoadSchema(path));
    EXPECT_EQ(roots.path, path);
    EXPECT_EQ(roots.targetNamespace, "");
    EXPECT_EQ(roots.globalElements,
              (std::vector<std::string>{"OrderRequest", "GetCustomer", "PlaceOrder", "CustomerId"}));
}

// What the status bar says about "Poljubno" as it is sent: only the texts the request schema is
// about are judged by it; any text that is not XML is.
TEST(CustomRequestWarning, JudgesOnlyWhatTheSchemaDeclares) {
    struct Row {
        const char* text;
        const char* warning;  // the start of the warning; "" for none
        const char* detail;   // a part the warning must hold
    } rows[] = {
        {"<OrderRequest><GetCustomer><CustomerId>C-1</CustomerId></GetCustomer></OrderRequest>", "",
         ""},
        {"<OrderRequest>\n<GetCustomer>\n</GetCustomer>\n</OrderRequest>",
         "\"Poljubno\" does not follow the request schema (sent as it is): Line 2: ", "CustomerId"},
        // A global element of the schema is a root of its own.
        {"<GetCustomer><CustomerId>C-1</CustomerId><Bogus/><Bogus/></GetCustomer>",
         "\"Poljubno\" does not follow the request schema (sent as it is): Line 1: ", "Bogus"},
        // Another service's request, or the same name in another namespace, is not this schema's.
        {"<Ping><Anything/></Ping>", "", ""},
        {"<OrderRequest xmlns=\"urn:other\"><Nothing/></OrderRequest>", "", ""},
        {"<OrderRequest>\n<GetCustomer>\n</OrderRequest>",
         "\"Poljubno\" is not well-formed XML (sent as it is): ", "3"},
        // An empty text is an empty document to the tool, not a broken one.
        {"", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const std::string warning = response::customRequestWarning(row.text, OrderSchema);
        if (*row.warning == '\0') {
            EXPECT_EQ(warning, "");
            continue;
        }
        EXPECT_EQ(warning.rfind(row.warning, 0), 0u) << "[" << warning << "]";
        EXPECT_NE(warning.find(row.detail), std::string::npos) << warning;
    }
}

TEST(CustomRequestWarning, SaysOnlyWhatItCanTellWithoutASchema) {
    const char* invalid = "<OrderRequest><GetCustomer/></OrderRequest>";
    response::RequestSchemaRoots missing = OrderSchema;
    missing.path = QPT_SOURCE_DIR "/examples/NoSuchSchema.xsd";
    EXPECT_EQ(response::customRequestWarning(invalid, missing), "");
    EXPECT_NE(response::customRequestWarning("<OrderRequest>", missing), "");
    // Two errors: the first is shown, the others counted.
    const std::string twice = response::customRequestWarning(
        "<GetCustomer bogus=\"1\"><Bogus/></GetCustomer>", OrderSchema);
    EXPECT_NE(twice.find("(and "), std::string::npos) << twice;
}

}  // namespace
