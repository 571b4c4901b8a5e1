/*
 * Turns a response schema into an XML description of display tables, and derives a response
 * schema's path from a request's. Each child of the given element becomes a `response` with one
 * master table for its single, childless children; any child that repeats or has children gets a
 * detail table of its own. Detail tables are filled by a depth-first walk that flattens nested
 * elements into one column list. A second pass then turns the walk's depth marks into master
 * marks.
 */
#include "response/ResponseTables.h"

#include <algorithm>
#include <vector>

#include "core/Error.h"
#include "core/Text.h"
#include "xml/Xml.h"

namespace qpt::response {

namespace {

using schema::SchemaElement;
using schema::SchemaType;

// Enough for any real answer; a schema whose shared types multiply beyond it is refused rather
// than allowed to exhaust memory.
constexpr std::size_t kMostColumns = 200000;

class TableWriter {
public:
    void column(xmlNode* table, const SchemaElement& e, bool belowComplex) {
        // Counts across all tables, since one writer serves a whole description: column 200000 is
        // still written, the next one raises.
        if (++columns_ > kMostColumns)
            raise("The response schema describes more than %d columns",
                  static_cast<long>(kMostColumns));
        xmlNode* col = xml::appendElement(table, "column");
        xml::setAttribute(col, "name", e.Name());
        xml::setAttribute(col, "caption", schema::ElementDocumentation(e));
        xml::setAttribute(col, "type", e.TypeName());
        if (belowComplex) xml::setAttribute(col, "detail", "true");
    }

    // Flattens the children of e into the columns of the detail table.
    void addTableColumns(xmlNode* table, const SchemaElement& e, bool belowComplex) {
        expanding_.push_back(&e.DataType());
        for (const SchemaElement* x : e.Children()) {
            // Only types on the current path count, compared by address. A type shared by two
            // siblings is expanded under both, while an element of type A somewhere inside A
            // becomes a plain column.
            bool recursive =
                std::find(expanding_.begin(), expanding_.end(), &x->DataType()) != expanding_.end();
            if (x->Children().count() > 0 && !recursive) {
                // Set only when something is nested; describeResponseTables reads it back to
                // decide whether the columns need master marks.
                xml::setAttribute(table, "type", "complex");
                xml::setAttribute(table, "detail", x->Name());
                addTableColumns(table, *x, true);
            } else {
                column(table, *x, belowComplex);
            }
        }
        expanding_.pop_back();
    }

private:
    std::vector<const SchemaType*> expanding_;
    std::size_t columns_ = 0;
};

// Columns from direct children of the detail element are marked as master columns; the marks
// of deeper columns are dropped.
void markMasterColumns(xmlNode* table) {
    for (xmlNode* col : xml::childElements(table)) {
        if (xml::localName(col) != "column") continue;
        // "detail" serves here as a temporary mark from the walk, so a nested column ends with
        // neither attribute.
        if (xml::attribute(col, "detail") == "true")
            xml::removeAttribute(col, "detail");
        else
            xml::setAttribute(col, "master", "true");
    }
}

}  // namespace

std::string responseSchemaPath(std::string_view path) {
    static constexpr std::string_view kFrom = "Request";
    std::string out;
    out.reserve(path.size() + 8);
    std::size_t i = 0;
    while (i < path.size()) {
        if (path.size() - i >= kFrom.size() &&
            equalsIgnoringCase(path.substr(i, kFrom.size()), kFrom)) {
            // The rest is copied as is: in "requests/ABCRequest.xsd" the "s" after the first match
            // survives, giving "Responses/ABCResponse.xsd".
            out += "Response";
            i += kFrom.size();
        } else {
            out += path[i++];
        }
    }
    return out;
}

void describeResponseTables(xmlDoc* doc, const schema::SchemaElement& P) {
    TableWriter writer;
    xmlNode* root = xml::setRootElement(doc, "responsetables");
    for (const SchemaElement* c : P.Children()) {
        xmlNode* response = xml::appendElement(root, "response");
        xml::setAttribute(response, "name", c->Name());
        xml::setAttribute(response, "title",
                          schema::ElementDocumentation(*c) + " (" + c->Name() + ")");
        // Appended before the detail tables so that it comes first; whether it has any columns is
        // known only after the loop.
        xmlNode* master = xml::appendElement(response, "table");
        xml::setAttribute(master, "name", "mastertable");
        xml::setAttribute(master, "title", "");
        xml::setAttribute(master, "type", "master");
        for (const SchemaElement* k : c->Children()) {
            if (!k->AllowsMany() && k->Children().count() == 0) {
                writer.column(master, *k, false);
                continue;
            }
            xmlNode* detail = xml::appendElement(response, "table");
            xml::setAttribute(detail, "name", k->Name());
            xml::setAttribute(detail, "title", schema::ElementDocumentation(*k));
            writer.addTableColumns(detail, *k, false);
            if (xml::attribute(detail, "type") == "complex") markMasterColumns(detail);
        }
        // The attributes set above are not child nodes, so a master table without columns counts
        // zero and is dropped.
        if (xml::childNodeCount(master) == 0) xml::removeChild(master);
    }
}

}  // namespace qpt::response
