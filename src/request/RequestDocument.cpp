#include "request/RequestDocument.h"

#include "core/Error.h"
#include "core/Text.h"
#include "schema/Schema.h"

namespace qpt::request {

namespace {

// Removes the encoding pseudo-attribute from a leading XML declaration, unless it names one of
// the 16-bit forms, which then stays and is reported in kept. The text is characters already, so
// any other declared encoding would only mislead the parser.
std::string withoutDeclaredEncoding(std::string_view text, std::string& kept) {
    kept.clear();
    std::size_t start = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    if (text.substr(start, 5) != "<?xml" || start + 5 >= text.size() ||
        !isWhiteSpace(text[start + 5]))
        return std::string(text);
    const std::size_t end = text.find("?>", start);
    if (end == std::string_view::npos) return std::string(text);

    for (std::size_t pos = text.find("encoding", start + 5);
         pos != std::string_view::npos && pos < end; pos = text.find("encoding", pos + 1)) {
        if (!isWhiteSpace(text[pos - 1])) continue;
        std::size_t i = pos + 8;
        while (i < end && isWhiteSpace(text[i])) ++i;
        if (i >= end || text[i] != '=') continue;
        ++i;
        while (i < end && isWhiteSpace(text[i])) ++i;
        if (i >= end || (text[i] != '"' && text[i] != '\'')) continue;
        const std::size_t close = text.find(text[i], i + 1);
        if (close == std::string_view::npos || close >= end) continue;
        const std::string_view value = text.substr(i + 1, close - i - 1);
        if (equalsIgnoringCase(value, "UTF-16") || equalsIgnoringCase(value, "UCS-2") ||
            equalsIgnoringCase(value, "UNICODE")) {
            kept = std::string(value);
            return std::string(text);
        }
        std::size_t from = pos;
        while (from > start + 5 && isWhiteSpace(text[from - 1])) --from;
        std::string out(text.substr(0, from));
        out.append(text.substr(close + 1));
        return out;
    }
    return std::string(text);
}

constexpr std::string_view IndentUnit = "  ";

}  // namespace

FieldKind fieldKindOf(const schema::SchemaElement& field) {
    if (field.HasBaseType()) return FieldKind::ComboBox;
    if (field.IsUnbounded()) return FieldKind::Memo;
    if (field.TypeName() == "date") return FieldKind::DatePicker;
    return FieldKind::Edit;
}

std::string fieldValue(const FieldInput& field) {
    switch (field.kind) {
        case FieldKind::ComboBox:
            // The first item of an optional list is "( no selection )".
            return field.required || field.itemIndex > 0 ? field.text : std::string();
        case FieldKind::DatePicker: {
            if (!field.checked) return {};
            return printed("%04d-%02d-%02d", field.year, field.month, field.day);
        }
        case FieldKind::Edit:
            return field.text;
        case FieldKind::Memo:
            break;
    }
    return {};
}

xml::DocPtr newRequestDocument() {
    xml::DocPtr doc = xml::newDocument();
    xml::setStandalone(doc.get(), "yes");
    xml::setEncoding(doc.get(), "UTF-8");
    return doc;
}

void appendField(xmlNode* operation, const FieldInput& field) {
    if (field.kind == FieldKind::Memo) {
        forEachLine(field.text, [&](std::string_view line) {
            const std::string_view value = trimmed(line, isSpaceOrControl);
            if (!value.empty()) xml::appendElement(operation, field.name, value);
        });
        // Counts what earlier fields wrote as well: a required repeated field is written empty
        // only into an operation that holds nothing yet.
        if (field.required && xml::childNodeCount(operation) == 0)
            xml::appendElement(operation, field.name);
        return;
    }
    const std::string value = fieldValue(field);
    if (field.required || !value.empty()) xml::appendElement(operation, field.name, value);
}

std::string requestText(const xmlDoc* document) {
    return withCrLfAfterEveryLine(xml::toBytes(document));
}

std::string indentedCopy(std::string_view text) {
    std::string keptEncoding;
    const std::string source = withoutDeclaredEncoding(text, keptEncoding);
    const xml::DocPtr parsed = xml::parseText(source);

    xml::DocPtr copy = xml::newDocument();
    xml::setVersion(copy.get(), xml::version(parsed.get()));
    xml::setStandalone(copy.get(), xml::standalone(parsed.get()));
    xml::setEncoding(copy.get(), keptEncoding);
    // The declaration is no node of the parsed tree, so every top-level node is copied.
    xml::copyIndented(parsed.get(), copy.get(), IndentUnit);
    return withCrLfAfterEveryLine(xml::toText(copy.get()));
}

}  // namespace qpt::request
