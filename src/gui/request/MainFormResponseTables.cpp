// The window's side of the response-table description: "responsetables.xml" beside the
// executable, rewritten at every schema load for the display stylesheet.
#include "core/AppPaths.h"
#include "gui/toolkit/FileDialog.h"
#include "gui/window/MainForm.h"
#include "response/ResponseTables.h"
#include "xml/Xml.h"

void TfrmMain::BuildResponseTables() {
    using namespace qpt;
    xdResponse = xml::newDocument();
    xml::setStandalone(xdResponse.get(), "yes");
    xml::setEncoding(xdResponse.get(), "UTF-8");

    std::string path = response::responseSchemaPath(odSchema->fileName().toStdString());
    FResponseSchema = schema::LoadSchema(path);
    const schema::SchemaElement& P = FResponseSchema->GlobalElements().item(0);
    response::describeResponseTables(xdResponse.get(), P);
    xml::saveToFile(xdResponse.get(), AppPaths::workDir() + "responsetables.xml");
}
