/*
 * Runs BuildResponseTables on the real main form and checks its three results: the loaded response
 * schema, the document in memory and responsetables.xml beside the executable. The fixture points
 * the executable path at a temporary directory, so the output lands there. The failure cases show
 * the order of the steps, since each result is either replaced or kept depending on how far the
 * build got.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "gui/window/MainForm.h"
#include "core/AppPaths.h"
#include "core/Error.h"
#include "gui/toolkit/ErrorDialog.h"
#include "gui/toolkit/FileDialog.h"
#include "xml/Xml.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as written, which the comparison with the serialized document relies
// on. A file that cannot be opened reads as an empty string.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ResponseTablesWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        exeDir = fs::path(dir.path().toStdString());
        qpt::AppPaths::setExecutablePathForTesting((exeDir / "QuarnPortalTester").string());
        qpt::setErrorDialogHookForTesting([this](const std::string& m) { errors.push_back(m); });
        form = std::make_unique<TfrmMain>(qpt::plainBrowserPaneFactory());
    }
    // The form goes first, while the error hook and the executable path are still in place. The
    // hook captures this fixture, so it must be removed before the fixture is destroyed.
    void TearDown() override {
        form.reset();
        qpt::setErrorDialogHookForTesting({});
        qpt::AppPaths::setExecutablePathForTesting("");
    }

    // Returns a marker instead of failing when nothing is thrown, so the caller's comparison shows
    // it. Exceptions other than qpt::Error pass through to the test framework.
    std::string failureOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const qpt::Error& e) {
            return e.message();
        }
        return "<no error>";
    }

    // Declared first and so destroyed last, after the members that may use files in it.
    QTemporaryDir dir;
    fs::path exeDir;
    std::vector<std::string> errors;
    std::unique_ptr<TfrmMain> form;
};

TEST_F(ResponseTablesWindowTest, WritesTheDescriptionOfTheSampleResponseBesideTheExecutable) {
    // Setting the dialog's file name stands in for a user's choice; no dialog is opened.
    form->odSchema->setFileName(QString::fromUtf8(QPT_SOURCE_DIR "/examples/OrderRequest.xsd"));
    form->BuildResponseTables();
    ASSERT_TRUE(form->FResponseSchema);
    EXPECT_EQ(form->FResponseSchema->path(), QPT_SOURCE_DIR "/examples/OrderResponse.xsd");

    std::string text = readFile(exeDir / "responsetables.xml");
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", 0), 0u);
    EXPECT_NE(
        text.find("<response name=\"Customer\" title=\"Customer (Customer)\">"
                  "<table name=\"mastertable\" title=\"\" type=\"master\">"
                  "<column name=\"CustomerId\" caption=\"Customer number\" type=\"string\"/>"),
        std::string::npos)
        << text;
    EXPECT_NE(
        text.find("<table name=\"Orders\" title=\"Orders\" type=\"complex\" detail=\"Order\">"),
        std::string::npos);
    // The file has to hold exactly the bytes that the in-memory document serializes to.
    EXPECT_EQ(text, qpt::xml::toBytes(form->xdResponse.get()));
}

TEST_F(ResponseTablesWindowTest, AMissingResponseSchemaLeavesTheEarlierDescription) {
    form->odSchema->setFileName(QString::fromUtf8(QPT_SOURCE_DIR "/examples/OrderRequest.xsd"));
    form->BuildResponseTables();
    auto earlier = form->FResponseSchema;
    std::string before = readFile(exeDir / "responsetables.xml");

    // Only the request schema is created, so the derived name LonelyResponse.xsd leads to no file.
    std::ofstream(exeDir / "LonelyRequest.xsd")
        << "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"/>";
    form->odSchema->setFileName(QString::fromStdString((exeDir / "LonelyRequest.xsd").string()));
    std::string msg = failureOf([&] { form->BuildResponseTables(); });
    // Searching backwards from position 0 can match only at the start, so any text after the
    // quoted path is left open.
    EXPECT_EQ(msg.rfind("Cannot open file \"" + (exeDir / "LonelyResponse.xsd").string() + "\"", 0),
              0u)
        << msg;
    EXPECT_EQ(form->FResponseSchema, earlier);
    // The document in memory is already emptied when the load fails, unlike the schema and the
    // file, which keep their earlier state.
    EXPECT_EQ(qpt::xml::rootElement(form->xdResponse.get()), nullptr);
    EXPECT_EQ(readFile(exeDir / "responsetables.xml"), before);

    // A schema without "Request" in its path is its own response schema; with no global
    // element the description stops before anything is written.
    std::ofstream(exeDir / "empty.xsd")
        << "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"/>";
    form->odSchema->setFileName(QString::fromStdString((exeDir / "empty.xsd").string()));
    EXPECT_EQ(failureOf([&] { form->BuildResponseTables(); }), "List index out of bounds (0)");
    // This time the load succeeded, so the new schema has replaced the earlier one although the
    // description failed afterwards.
    EXPECT_EQ(form->FResponseSchema->path(), (exeDir / "empty.xsd").string());
    EXPECT_EQ(readFile(exeDir / "responsetables.xml"), before);
}

}  // namespace
