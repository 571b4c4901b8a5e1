// Loading a request schema and asking every property of every element, against a bare libxml2
// parse of the same files.

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "core/Error.h"
#include "schema/Schema.h"

namespace {

// Counts the 36 fields request() writes itself plus the 4 that types() puts in each Common group.
// The 4 is written out in both methods, so a change to the group's size has to be made in each of
// them and here.
constexpr int kFieldsPerOperation = 40;
// Has to stay above every index that request() derives with f % kCodeTypes, which holds by
// construction. Fields 2, 8, 14, 20, 26 and 32 refer to Code2, Code8, Code14, Code0, Code6 and
// Code12.
constexpr int kCodeTypes = 20;

// A request schema of `operations` operations with 40 fields each: named and inline types,
// references to documented global fields, group references and an included file of types.
class GeneratedSchema {
public:
    explicit GeneratedSchema(int operations) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qpt-schema-bench-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
        // buffer, and pattern holds the real directory name only after the call. If it fails, the
        // throw leaves the object unconstructed and the destructor does not run.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        write("types.xsd", types(operations));
        write("BenchRequest.xsd", request(operations));
    }
    ~GeneratedSchema() {
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // the destructor.
        std::filesystem::remove_all(dir_, ec);
    }
    std::string requestPath() const { return (dir_ / "BenchRequest.xsd").string(); }
    std::string typesPath() const { return (dir_ / "types.xsd").string(); }

private:
    // Both files share this head. An include needs the same target namespace on both sides, and
    // the prefix b is bound to that namespace so that b:Op0 or b:Code2 finds the global
    // declaration.
    static constexpr const char* kHead =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:b=\"urn:bench\" "
        "targetNamespace=\"urn:bench\">\n";

    void write(const std::string& name, const std::string& text) const {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the next one is written or a benchmark reads it.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    static std::string types(int operations) {
        std::string s = kHead;
        for (int c = 0; c < kCodeTypes; ++c) {
            s += "  <xs:simpleType name=\"Code" + std::to_string(c) +
                 "\">\n    <xs:restriction base=\"xs:string\">\n";
            for (int v = 0; v < 5; ++v)
                s += "      <xs:enumeration value=\"V" + std::to_string(v) + "\"/>\n";
            s += "    </xs:restriction>\n  </xs:simpleType>\n";
        }
        s += "  <xs:complexType name=\"Address\">\n    <xs:sequence>\n"
             "      <xs:element name=\"Street\" type=\"xs:string\"/>\n"
             "      <xs:element name=\"City\" type=\"xs:string\"/>\n"
             "    </xs:sequence>\n  </xs:complexType>\n";
        for (int op = 0; op < operations; ++op) {
            std::string n = std::to_string(op);
            // The operation's number is part of the group name and of its field names, so
            // request() can refer to exactly one group per operation: operation 7 takes Common7
            // with G0_7 to G3_7.
            s += "  <xs:group name=\"Common" + n + "\">\n    <xs:sequence>\n";
            for (int f = 0; f < 4; ++f)
                s += "      <xs:element name=\"G" + std::to_string(f) + "_" + n +
                     "\" type=\"xs:string\" minOccurs=\"0\"/>\n";
            s += "    </xs:sequence>\n  </xs:group>\n";
        }
        return s + "</xs:schema>\n";
    }

    static std::string request(int operations) {
        std::string s = kHead;
        // The location is relative, so types.xsd has to lie in the same directory as the request
        // schema.
        s += "  <xs:include schemaLocation=\"types.xsd\"/>\n";
        // Request is written before the other global elements because BM_SchemaModel takes item 0
        // of the global elements as the root of its walk.
        s += "  <xs:element name=\"Request\">\n    <xs:complexType>\n      <xs:choice>\n";
        for (int op = 0; op < operations; ++op)
            s += "        <xs:element ref=\"b:Op" + std::to_string(op) + "\" minOccurs=\"0\"/>\n";
        s += "      </xs:choice>\n    </xs:complexType>\n  </xs:element>\n";
        for (int op = 0; op < operations; ++op) {
            std::string n = std::to_string(op);
            s += "  <xs:element name=\"Op" + n +
                 "\">\n"
                 "    <xs:annotation><xs:documentation>Operation " +
                 n +
                 "</xs:documentation></xs:annotation>\n"
                 "    <xs:complexType>\n      <xs:sequence>\n";
            // 36 written fields plus a group of 4: 40 fields.
            for (int f = 0; f < kFieldsPerOperation - 4; ++f) {
                std::string name = "F" + std::to_string(f) + "_" + n;
                // The remainder picks one of six kinds of field, and 36 fields give six of each:
                // plain string, optional date, named code type, reference to a global element,
                // unbounded int, and an inline enumeration.
                switch (f % 6) {
                    case 0:
                        s += "        <xs:element name=\"" + name + "\" type=\"xs:string\"/>\n";
                        break;
                    case 1:
                        s += "        <xs:element name=\"" + name +
                             "\" type=\"xs:date\" minOccurs=\"0\"/>\n";
                        break;
                    case 2:
                        s += "        <xs:element name=\"" + name + "\" type=\"b:Code" +
                             std::to_string(f % kCodeTypes) + "\"/>\n";
                        break;
                    case 3:
                        // The name refers to a global element that the loop after this operation
                        // writes. Both have to cover the same numbers, or the reference has no
                        // target.
                        s += "        <xs:element ref=\"b:" + name + "\" minOccurs=\"0\"/>\n";
                        break;
                    case 4:
                        s += "        <xs:element name=\"" + name +
                             "\" type=\"xs:int\" maxOccurs=\"unbounded\"/>\n";
                        break;
                    default:
                        s += "        <xs:element name=\"" + name +
                             "\">\n          <xs:simpleType><xs:restriction base=\"xs:string\">"
                             "<xs:enumeration value=\"A\"/><xs:enumeration value=\"B\"/>"
                             "</xs:restriction></xs:simpleType>\n        </xs:element>\n";
                        break;
                }
                // The group sits between F20 and F21, so its fields come in the middle of the
                // sequence and not at its end.
                if (f == 20) s += "        <xs:group ref=\"b:Common" + n + "\"/>\n";
            }
            s += "      </xs:sequence>\n    </xs:complexType>\n  </xs:element>\n";
            // Starts at 3 and steps by 6 to meet the fields of case 3 above: 3, 9, 15, 21, 27 and
            // 33. These carry the documentation and the Address type that the references lack.
            for (int f = 3; f < kFieldsPerOperation - 4; f += 6) {
                std::string name = "F" + std::to_string(f) + "_" + n;
                s += "  <xs:element name=\"" + name +
                     "\" type=\"b:Address\">\n    <xs:annotation><xs:documentation>Field " + name +
                     "</xs:documentation></xs:annotation>\n  </xs:element>\n";
            }
        }
        return s + "</xs:schema>\n";
    }

    std::filesystem::path dir_;
};

// Writes the files once per operation count and hands the same ones to each benchmark and each
// repeated call of it, so generation stays out of the timed loops. The static map keeps the
// directories until the program exits normally. If the constructor throws, the slot stays null and
// the next call tries again.
const GeneratedSchema& schemaFor(int operations) {
    static std::map<int, std::unique_ptr<GeneratedSchema>> generated;
    auto& slot = generated[operations];
    if (!slot) slot = std::make_unique<GeneratedSchema>(operations);
    return *slot;
}

// Every property the request pages, the composer and the response tables ask.
std::size_t askEverything(const qpt::schema::SchemaElement& e) {
    std::size_t sum = e.Name().size() + qpt::schema::ElementDocumentation(e).size();
    // These two answers do not go into the sum, so they are passed to DoNotOptimize to keep the
    // calls from being dropped.
    benchmark::DoNotOptimize(e.Ref());
    benchmark::DoNotOptimize(&e.DataType());
    sum += e.TypeName().size() + e.HasBaseType() + e.EnumValues().count();
    sum += e.Children().count() + e.MinOccurs().size() + e.MaxOccurs().size();
    sum += e.IsOptional() + e.IsRequired() + e.IsUnbounded() + e.AllowsMany();
    return sum;
}

void BM_SchemaModel(benchmark::State& state) {
    const auto& schema = schemaFor(static_cast<int>(state.range(0)));
    std::size_t elements = 0;
    for (auto _ : state) {
        // The document is loaded anew in each iteration, so nothing an earlier walk left in it can
        // shorten this one. Loading and destroying it are part of the time.
        auto document = qpt::schema::LoadSchema(schema.requestPath());
        const auto& request = document->GlobalElements().item(0);
        std::size_t sum = askEverything(request);
        // Set afresh in each iteration, so the counter describes one walk. With 50 operations of
        // 40 fields it comes to 1 + 50 + 2000 = 2051.
        elements = 1;
        for (const auto* operation : request.Children()) {
            sum += askEverything(*operation);
            ++elements;
            for (const auto* field : operation->Children()) {
                sum += askEverything(*field);
                ++elements;
                // The parts of a field, such as Street and City of an Address, are asked too but
                // not added to the element count.
                for (const auto* part : field->Children()) sum += askEverything(*part);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["elements"] = static_cast<double>(elements);
}

// Loading alone: parse, check and index, without a question asked.
void BM_SchemaLoad(benchmark::State& state) {
    const auto& schema = schemaFor(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(qpt::schema::LoadSchema(schema.requestPath()));
}

// The same two files (request schema and its include) through xmlReadFile alone.
void BM_BareParse(benchmark::State& state) {
    const auto& schema = schemaFor(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // xmlReadFile does not follow xs:include, so the types file is named here to give the
        // parser the same input.
        for (const std::string& path : {schema.requestPath(), schema.typesPath()}) {
            xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
            benchmark::DoNotOptimize(doc);
            // Freed inside the loop, as the loaded document is in BM_SchemaLoad, so both times
            // include the release.
            xmlFreeDoc(doc);
        }
    }
}

// `elements` global elements of one type whose group references fan out past the walk budget:
// the type's content is walked once, and every element after the first gets the kept failure.
class FanOutSchema {
public:
    explicit FanOutSchema(int elements) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qpt-fanout-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        std::ofstream out(path());
        out << "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n";
        // The elements differ only in name and all have type T, so their number can grow while the
        // content to walk stays the same.
        for (int i = 0; i < elements; ++i) out << "<xs:element name=\"E" << i << "\" type=\"T\"/>\n";
        out << "<xs:complexType name=\"T\"><xs:group ref=\"F0\"/></xs:complexType>\n";
        // Each group refers twice to the next, which doubles the paths at every level: F0 reaches
        // Leaf in 2^40 ways, about 1.1 million million, from a file of only 41 groups. F40 ends
        // the chain.
        for (int i = 0; i < 40; ++i)
            out << "<xs:group name=\"F" << i << "\"><xs:sequence><xs:group ref=\"F" << i + 1
                << "\"/><xs:group ref=\"F" << i + 1 << "\"/></xs:sequence></xs:group>\n";
        out << "<xs:group name=\"F40\"><xs:sequence><xs:element name=\"Leaf\"/>"
               "</xs:sequence></xs:group>\n</xs:schema>\n";
    }
    ~FanOutSchema() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string path() const { return (dir_ / "FanOut.xsd").string(); }

private:
    std::filesystem::path dir_;
};

void BM_SchemaFanOutChildren(benchmark::State& state) {
    // Made for this call alone and not cached, so its directory is removed when the benchmark
    // function returns.
    const FanOutSchema schema(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A fresh document has no kept failure yet, so each iteration pays for the one full walk
        // and then for the repeated refusals.
        auto document = qpt::schema::LoadSchema(schema.path());
        std::size_t refused = 0;
        for (const auto* element : document->GlobalElements()) {
            try {
                element->Children();
            } catch (const qpt::Error&) {
                ++refused;
            }
        }
        benchmark::DoNotOptimize(refused);
    }
}

BENCHMARK(BM_SchemaModel)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);
// Going from 50 to 500 elements adds refusals but no further walk of T, so a time that grows far
// more than the loading does would show that the failure is no longer kept.
BENCHMARK(BM_SchemaFanOutChildren)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);
// Takes the same sizes as BM_SchemaModel and BM_BareParse, so the rows can be subtracted: model
// less load is the cost of the questions, load less bare parse is what the schema code adds to
// parsing.
BENCHMARK(BM_SchemaLoad)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareParse)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
