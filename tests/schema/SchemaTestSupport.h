#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "core/Error.h"
#include "schema/Schema.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

namespace qpt::schema::test {

using TempDir = qpt::test::TempDir;

inline constexpr std::string_view kXs = "http://www.w3.org/2001/XMLSchema";

// A schema document in the 2001 namespace with prefix xs around body.
inline std::string xsd(std::string_view body, std::string_view rootAttributes = "") {
    return std::string("<xs:schema xmlns:xs=\"") + std::string(kXs) + "\" " +
           std::string(rootAttributes) + ">" + std::string(body) + "</xs:schema>";
}

inline std::string fixture(const std::string& name) {
    return std::string(QPT_FIXTURES_DIR) + "/schema/" + name;
}

// The message of the error the call raises, or "<no error>".
using qpt::test::errorOf;

// The child of an element with the given Name; fails the test when there is none.
inline const SchemaElement& child(const SchemaElement& parent, std::string_view name) {
    for (const SchemaElement* c : parent.Children())
        if (c->Name() == name) return *c;
    ADD_FAILURE() << "no child " << name << " in " << parent.Name();
    throw std::runtime_error("missing child");
}

inline std::string joined(const StringList& list) {
    std::string out;
    for (const std::string& s : list) out += (out.empty() ? "" : "|") + s;
    return out;
}

inline std::string joined(const SchemaElementList& list) {
    std::string out;
    for (const SchemaElement* e : list) out += (out.empty() ? "" : "|") + e->Name();
    return out;
}

}  // namespace qpt::schema::test
