// The schema model: a schema file read from the input, then every property of every element
// reached from its global elements asked, twice: the model keeps its answers, so the second
// answer (or error) must be the first one again.
//
// The input is written as a schema file beside copies of the linked-schema fixtures, so that
// includes and imports of those names are followed too.

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_set>

#include "core/Error.h"
#include "core/TextFile.h"
#include "fuzz/FuzzSupport.h"
#include "schema/Schema.h"

namespace {

using qpt::schema::SchemaElement;
using qpt::schema::SchemaType;

// Enough to reach every element of any schema a seed or a small mutation of one holds.
constexpr std::size_t kMaxElements = 20000;

// An answer as text: the value, or the error's message.
std::string answerOf(const std::function<std::string()>& ask) {
    try {
        return "=" + ask();
    } catch (const qpt::Error& e) {
        return "!" + e.message();
    }
}

void askTwice(const char* property, const std::function<std::string()>& ask) {
    const std::string first = answerOf(ask);
    if (answerOf(ask) != first)
        qpt::fuzz::finding(std::string(property) + " answered differently the second time");
}

std::string flag(bool value) {
    return value ? "1" : "0";
}

// Every property of one element; the elements of its type's content go onto the work list.
void askEverything(const SchemaElement& element, std::deque<const SchemaElement*>& work,
                   std::unordered_set<const SchemaElement*>& seen) {
    askTwice("Name", [&] { return element.Name(); });
    askTwice("Ref", [&] {
        const SchemaElement* ref = element.Ref();
        return ref ? ref->Name() : std::string("-");
    });
    askTwice("ElementDocumentation", [&] { return qpt::schema::ElementDocumentation(element); });
    askTwice("MinOccurs", [&] { return element.MinOccurs() + "/" + element.MaxOccurs(); });
    askTwice("IsOptional", [&] { return flag(element.IsOptional()); });
    askTwice("IsRequired", [&] { return flag(element.IsRequired()); });
    askTwice("IsUnbounded", [&] { return flag(element.IsUnbounded()); });
    askTwice("AllowsMany", [&] { return flag(element.AllowsMany()); });
    askTwice("isGlobal", [&] { return flag(element.isGlobal()); });
    askTwice("TypeName", [&] { return element.TypeName(); });
    askTwice("HasBaseType", [&] { return flag(element.HasBaseType()); });
    askTwice("EnumValues", [&] {
        const auto& values = element.EnumValues();
        std::string all;
        for (int i = 0; i < values.count(); ++i) all += values.item(i) + "\n";
        // One past the end is refused with the list's own message.
        try {
            values.item(values.count());
            qpt::fuzz::finding("an enumeration value past the end was handed out");
        } catch (const qpt::Error&) {
        }
        return all;
    });
    askTwice("DataType", [&] {
        const SchemaType& type = element.DataType();
        return type.name() + "|" + type.namespaceUri() + "|" + flag(type.isComplex()) +
               flag(type.isAnonymous());
    });
    askTwice("Children", [&] {
        const auto& children = element.Children();
        std::string names;
        for (const SchemaElement* child : children) {
            names += child->node() ? "+" : "?";
            if (seen.size() < kMaxElements && seen.insert(child).second) work.push_back(child);
        }
        return names;
    });
}

void copyFixtures(const std::string& to) {
    std::error_code ec;
    std::filesystem::copy(QPT_FIXTURES_DIR "/schema/links", to,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing,
                          ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = [] {
        copyFixtures(qpt::fuzz::scratchDirectory());
        return qpt::fuzz::scratchDirectory() + "input.xsd";
    }();
    qpt::writeFileBytes(path, qpt::fuzz::bytesOf(data, size));
    qpt::schema::SchemaDocumentPtr schema;
    try {
        schema = qpt::schema::LoadSchema(path);
    } catch (const qpt::Error&) {
        return 0;
    }
    std::deque<const SchemaElement*> work;
    std::unordered_set<const SchemaElement*> seen;
    for (const SchemaElement* global : schema->GlobalElements())
        if (seen.insert(global).second) work.push_back(global);
    while (!work.empty()) {
        const SchemaElement* element = work.front();
        work.pop_front();
        askEverything(*element, work, seen);
    }
    return 0;
}
