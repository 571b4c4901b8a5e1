/*
 * Builds the request text of one operation from field=value pairs and fills in what was left out
 * as a new page would. composeRequest finds the operation, checks the values and groups them by
 * schema field, then walks the fields of the schema; inputFor turns each into the FieldInput that
 * is appended to the document. The elements therefore follow the schema's order, not that of the
 * arguments. Values refused along the way raise UsageError, so a partly built request is never
 * returned.
 */
#include "cli/Compose.h"

#include <algorithm>
#include <map>
#include <optional>

#include "cli/Call.h"
#include "core/Text.h"
#include "request/RequestDocument.h"
#include "request/RequestPages.h"
#include "xml/XmlChars.h"

namespace qpt::cli {

namespace {

using request::FieldInput;
using request::FieldKind;
using schema::SchemaElement;

// Controls are found by name without regard to case, so fields are too.
bool sameName(const std::string& a, const std::string& b) {
    return equalsIgnoringCase(a, b);
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty()) out += ", ";
        out += item;
    }
    return out;
}

std::vector<std::string> namesOf(const schema::SchemaElementList& elements) {
    std::vector<std::string> names;
    for (const SchemaElement* element : elements) names.push_back(element->Name());
    return names;
}

// The Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// A value goes into the request as element text: bytes that are not UTF-8, or a character XML
// cannot carry, would make a request no parser reads.
void checkValue(const std::string& field, const std::string& value) {
    // at is a byte offset from 0, while messages count from 1: a control character U+0001 after
    // one ASCII letter is found at 1 and reported as byte 2. The step is the length of the decoded
    // character, so the bytes inside a longer one are not decoded again.
    for (std::size_t at = 0; at < value.size();) {
        const xml::Utf8Char ch = xml::decodeUtf8(value, at);
        if (!ch.valid)
            throw UsageError(fmt("%s: the value is not UTF-8 text (byte %d)", field, at + 1));
        if (!xml::isXmlChar(ch.codePoint)) {
            throw UsageError(
                fmt("%s: the value holds the character %s (byte %d), which XML cannot carry", field,
                    printed("U+%04X", static_cast<unsigned>(ch.codePoint)), at + 1));
        }
        at += ch.length;
    }
}

std::optional<CalendarDate> parseDate(const std::string& text) {
    // The length is fixed, so months and days need their leading zero: "2024-2-5" has eight
    // characters and is refused.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    // With all eight places known to be digits, the std::stoi calls below cannot throw, nor accept
    // a sign or a blank.
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    CalendarDate date{std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)),
                      std::stoi(text.substr(8, 2))};
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month has to be checked before it indexes days: month 0 would read in front of the table
    // and month 13 behind it.
    if (date.year < 1 || date.month < 1 || date.month > 12 || date.day < 1) return std::nullopt;
    // February gets its extra day here: 2024-02-29 passes with 28 + 1 days, and 2023-02-29 is
    // refused.
    const int inMonth = days[date.month - 1] + (date.month == 2 && isLeapYear(date.year) ? 1 : 0);
    if (date.day > inMonth) return std::nullopt;
    return date;
}

// What the field's control holds after a fresh build with the given values entered. The field
// is described as its page describes it, so the runner offers the items the page offers.
FieldInput inputFor(const SchemaElement& operation, const SchemaElement& field,
                    const std::vector<std::string>& given, const CalendarDate& today) {
    request::FieldSpec described;
    try {
        described = request::describeField(operation, field);
    } catch (const Error& e) {
        // A schema no page can be built from is the caller's to fix, as one that does not load.
        throw UsageError(e.message());
    }
    FieldInput input;
    input.name = field.Name();
    input.kind = described.kind;
    input.required = field.IsRequired();
    // given has one entry for each argument that named the field. Only a Memo takes several, so
    // past this check the other kinds have one value or none.
    if (given.size() > 1 && input.kind != FieldKind::Memo)
        throw UsageError(fmt("%s is not a repeated field; give it once", input.name));
    // Null means that the field was left out, which differs from a given empty value. The pointer
    // refers into given and is used only within this function.
    const std::string* value = given.empty() ? nullptr : &given.front();

    switch (input.kind) {
        case FieldKind::ComboBox: {
            const std::vector<std::string>& items = described.items;
            // The page's own selection stands unless a value replaces it below.
            input.itemIndex = described.selectedItem;
            if (value) {
                // "( no selection )" is no value one can give.
                const auto start = items.begin() + (field.IsOptional() ? 1 : 0);
                // Items are compared exactly, case included, although field names are matched
                // without regard to case.
                const auto found = std::find(start, items.end(), *value);
                if (found == items.end()) {
                    throw UsageError(fmt("%s takes one of: %s; not \"%s\"", input.name,
                                         joined(std::vector<std::string>(start, items.end())),
                                         *value));
                }
                // Counted from the start of the whole list, not from where the search began. For
                // an optional field with the items "( no selection )", "A" and "B", the value "B"
                // gives 2.
                input.itemIndex = static_cast<int>(found - items.begin());
            }
            // A negative index means that nothing is selected; it must not reach the list, and the
            // text stays empty.
            if (input.itemIndex >= 0) input.text = items[static_cast<std::size_t>(input.itemIndex)];
            break;
        }
        case FieldKind::DatePicker: {
            // Only an optional date has a box to tick; the others always send their date.
            input.checked = value || !described.showCheckbox;
            CalendarDate date = today;
            if (value) {
                const std::optional<CalendarDate> parsed = parseDate(*value);
                if (!parsed) {
                    throw UsageError(fmt("%s takes a date in the form yyyy-mm-dd; not \"%s\"",
                                         input.name, *value));
                }
                date = *parsed;
            }
            // The date parts are filled in even when the box stays unticked; input.checked tells
            // the two cases apart.
            input.year = date.year;
            input.month = date.month;
            input.day = date.day;
            break;
        }
        case FieldKind::Memo:
            for (const std::string& line : given) {
                // The break goes between values, not after the last one: "a" and "b" become two
                // lines with no line end behind "b".
                if (!input.text.empty()) input.text += '\n';
                input.text += line;
            }
            break;
        case FieldKind::Edit:
            if (value) {
                // An argument can hold a line break that could not be typed into a single-line
                // control, so it is refused rather than sent.
                if (value->find_first_of("\r\n") != std::string::npos)
                    throw UsageError(
                        fmt("%s is a single-line field; its value cannot hold a line break",
                            input.name));
                input.text = *value;
            }
            break;
    }
    return input;
}

// What a required field left out is sent with, as the page would fill it.
std::string defaultedWarning(const FieldInput& input) {
    std::string takes;
    switch (input.kind) {
        case FieldKind::ComboBox:
            // A list may have no selected item, and then there is no text to quote.
            takes = input.itemIndex >= 0 ? "\"" + input.text + "\"" : "no value";
            break;
        case FieldKind::DatePicker:
            takes = printed("%04d-%02d-%02d", input.year, input.month, input.day);
            break;
        case FieldKind::Memo:
        case FieldKind::Edit:
            takes = "an empty value";
            break;
    }
    return fmt("%s is required and was not given; it takes %s, as the page would", input.name,
               takes);
}

}  // namespace

// Only the first "=" divides, so "a=b=c" gives the field "a" with the value "b=c". "a=" gives an
// empty value, while "=b" is refused because it names no field.
FieldValue parseFieldValue(const std::string& argument) {
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos || equals == 0)
        throw UsageError(fmt("Expected field=value, not \"%s\"", argument));
    return {argument.substr(0, equals), argument.substr(equals + 1)};
}

std::string composeRequest(const schema::SchemaDocument& schema, const std::string& operationName,
                           const std::vector<FieldValue>& values, const CalendarDate& today,
                           std::vector<std::string>* warnings) {
    // Has to come before item(0), which needs at least one element.
    if (schema.GlobalElements().empty()) throw UsageError("The schema declares no element");
    const SchemaElement& root = schema.GlobalElements().item(0);

    // Pages are matched by their exact name, so operations are too.
    const SchemaElement* operation = request::operationNamed(root, operationName);
    if (!operation) {
        throw UsageError(fmt("%s is no operation of %s; it has: %s", operationName, root.Name(),
                             joined(namesOf(root.Children()))));
    }

    // Values by field, in the order given; each must name a field of the operation.
    const schema::SchemaElementList& fields = operation->Children();
    // Keyed by the schema element, not by the name as typed: "orderdate=..." and "OrderDate=..."
    // count as two values of one field. The map serves for lookup only, so the order of its
    // pointers has no effect on the request.
    std::map<const SchemaElement*, std::vector<std::string>> given;
    for (const FieldValue& value : values) {
        const auto found = std::find_if(fields.begin(), fields.end(), [&](const SchemaElement* f) {
            return sameName(f->Name(), value.field);
        });
        if (found == fields.end()) {
            throw UsageError(fmt("%s is no field of %s; it has: %s", value.field, operationName,
                                 joined(namesOf(fields))));
        }
        // Checked before it is stored, and reported under the schema's spelling of the name rather
        // than the caller's.
        checkValue((*found)->Name(), value.value);
        given[*found].push_back(value.value);
    }

    // The document owns the nodes made below; rootNode and operationNode are plain pointers into
    // it and hold only as long as it lives.
    xml::DocPtr document = request::newRequestDocument();
    xmlNode* rootNode = xml::setRootElement(document.get(), root.Name());
    xmlNode* operationNode = xml::appendElement(rootNode, operation->Name());
    // Stands in for a field without values, so that inputFor falls back to what a new page shows.
    static const std::vector<std::string> none;
    // Fields left out are passed to appendField as well, with their defaults. Walking the schema
    // rather than given is what reaches them and keeps the elements in the declared order.
    for (const SchemaElement* field : fields) {
        const auto found = given.find(field);
        const FieldInput input =
            inputFor(*operation, *field, found == given.end() ? none : found->second, today);
        // Being given is what counts, not having content: "Name=" for a required field brings no
        // warning. A null warnings turns the reporting off.
        if (warnings && found == given.end() && input.required)
            warnings->push_back(defaultedWarning(input));
        request::appendField(operationNode, input);
    }
    return request::requestText(document.get());
}

}  // namespace qpt::cli
