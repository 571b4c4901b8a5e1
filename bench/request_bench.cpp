// Building the request pages and composing a request, each against the bare work underneath:
// plain Qt label/edit pairs on plain pages, and the same XML tree built and serialised by libxml2.

#include <benchmark/benchmark.h>
#include <libxml/tree.h>

#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/window/MainForm.h"
#include "core/AppPaths.h"
#include "request/RequestDocument.h"
#include "gui/toolkit/Components.h"
#include "gui/toolkit/Controls.h"
#include "gui/toolkit/FileDialog.h"

namespace {

constexpr int kFieldsPerPage = 50;

// A request schema of `operations` operations with `fields` single-line string fields each.
class GeneratedSchema {
public:
    GeneratedSchema(int operations, int fields) {
        std::string s =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
            "  <xs:element name=\"BenchRequest\">\n    <xs:complexType>\n      <xs:choice>\n";
        for (int op = 0; op < operations; ++op) {
            s += "        <xs:element name=\"Op" + std::to_string(op) +
                 "\">\n          <xs:complexType>\n            <xs:sequence>\n";
            for (int f = 0; f < fields; ++f)
                s += "              <xs:element name=\"Field" + std::to_string(f) +
                     "\" type=\"xs:string\"/>\n";
            s += "            </xs:sequence>\n          </xs:complexType>\n        </xs:element>\n";
        }
        s += "      </xs:choice>\n    </xs:complexType>\n  </xs:element>\n</xs:schema>\n";
        path_ = dir_.filePath(QStringLiteral("BenchRequest.xsd"));
        std::ofstream(path_.toStdString(), std::ios::binary) << s;
        // The window describes the answers from the response schema beside the request schema
        // whenever it loads one (again at every start, from the remembered settings).
        std::ofstream(dir_.filePath(QStringLiteral("BenchResponse.xsd")).toStdString(),
                      std::ios::binary)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
               "  <xs:element name=\"BenchResponse\">\n    <xs:complexType>\n"
               "      <xs:sequence>\n"
               "        <xs:element name=\"Result\" type=\"xs:string\"/>\n"
               "      </xs:sequence>\n    </xs:complexType>\n  </xs:element>\n</xs:schema>\n";
    }
    const QString& path() const { return path_; }

private:
    QTemporaryDir dir_;
    QString path_;
};

const GeneratedSchema& schemaFor(int operations, int fields) {
    static std::map<std::pair<int, int>, std::unique_ptr<GeneratedSchema>> generated;
    auto& slot = generated[{operations, fields}];
    if (!slot) slot = std::make_unique<GeneratedSchema>(operations, fields);
    return *slot;
}

std::unique_ptr<TfrmMain> windowWith(const GeneratedSchema& schema) {
    // Settings and the files the window writes stay in a scratch directory, not beside the
    // benchmark program.
    static QTemporaryDir scratch;
    qpt::AppPaths::setExecutablePathForTesting(scratch.filePath("QuarnPortalTester").toStdString());
    auto form = std::make_unique<TfrmMain>(qpt::plainBrowserPaneFactory());
    form->odSchema->setFileName(schema.path());
    return form;
}

// Loading the schema, tearing down the previous pages and building and arranging the new ones.
void BM_BuildRequestPages(benchmark::State& state) {
    const int operations = static_cast<int>(state.range(0));
    auto form = windowWith(schemaFor(operations, kFieldsPerPage));
    for (auto _ : state) form->BuildRequestPages();
    state.counters["controls"] = 2.0 * operations * kFieldsPerPage;
}

// The same number of plain label/edit pairs on plain pages of a hidden tab set, the previous pages
// deleted first.
void BM_BarePages(benchmark::State& state) {
    const int operations = static_cast<int>(state.range(0));
    QTabWidget tabs;
    tabs.addTab(new QWidget, QStringLiteral("first"));
    for (auto _ : state) {
        while (tabs.count() > 1) delete tabs.widget(1);
        for (int op = 0; op < operations; ++op) {
            auto* page = new QWidget;
            tabs.addTab(page, QStringLiteral("Op%1").arg(op));
            for (int f = 0; f < kFieldsPerPage; ++f) {
                auto* label = new QLabel(QStringLiteral("Field%1").arg(f), page);
                label->adjustSize();
                new QLineEdit(page);
            }
        }
    }
    state.counters["controls"] = 2.0 * operations * kFieldsPerPage;
}

// Composing the request of one page with `fields` filled-in single-line fields.
void BM_ComposeRequest(benchmark::State& state) {
    const int fields = static_cast<int>(state.range(0));
    auto form = windowWith(schemaFor(1, fields));
    form->BuildRequestPages();
    QWidget* page = form->pcRequest->widget(1);
    for (int f = 0; f < fields; ++f)
        qobject_cast<QLineEdit*>(qpt::findComponent(page, QStringLiteral("edtOp0_Field%1").arg(f)))
            ->setText(QStringLiteral("value %1").arg(f));
    form->pcRequest->setCurrentIndex(1);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = form->ComposeRequest();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// Reading the same edits through their names alone, without any document: the share of the
// compose time that the widgets themselves take.
void BM_ReadEdits(benchmark::State& state) {
    const int fields = static_cast<int>(state.range(0));
    auto form = windowWith(schemaFor(1, fields));
    form->BuildRequestPages();
    QWidget* page = form->pcRequest->widget(1);
    QStringList names;
    for (int f = 0; f < fields; ++f) names << QStringLiteral("edtOp0_Field%1").arg(f);
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const QString& name : names)
            bytes += qobject_cast<QLineEdit*>(qpt::findComponent(page, name))
                         ->text()
                         .toStdString()
                         .size();
        benchmark::DoNotOptimize(bytes);
    }
}

// The composer's document work alone, over plain values.
void BM_ComposeCore(benchmark::State& state) {
    const int fields = static_cast<int>(state.range(0));
    std::vector<qpt::request::FieldInput> inputs(static_cast<std::size_t>(fields));
    for (int f = 0; f < fields; ++f) {
        auto& in = inputs[static_cast<std::size_t>(f)];
        in.name = "Field" + std::to_string(f);
        in.required = true;
        in.text = "value " + std::to_string(f);
    }
    for (auto _ : state) {
        qpt::xml::DocPtr doc = qpt::request::newRequestDocument();
        xmlNode* op =
            qpt::xml::appendElement(qpt::xml::setRootElement(doc.get(), "BenchRequest"), "Op0");
        for (const auto& in : inputs) qpt::request::appendField(op, in);
        benchmark::DoNotOptimize(qpt::request::requestText(doc.get()));
    }
}

// The same tree built and serialised with libxml2 directly.
void BM_BareXmlTree(benchmark::State& state) {
    const int fields = static_cast<int>(state.range(0));
    std::vector<std::string> names, values;
    for (int f = 0; f < fields; ++f) {
        names.push_back("Field" + std::to_string(f));
        values.push_back("value " + std::to_string(f));
    }
    auto X = [](const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); };
    for (auto _ : state) {
        xmlDoc* doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
        xmlNode* root =
            xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("BenchRequest"), nullptr);
        xmlDocSetRootElement(doc, root);
        xmlNode* op = xmlNewChild(root, nullptr, reinterpret_cast<const xmlChar*>("Op0"), nullptr);
        for (int f = 0; f < fields; ++f)
            xmlNewTextChild(op, nullptr, X(names[static_cast<std::size_t>(f)]),
                            X(values[static_cast<std::size_t>(f)]));
        xmlChar* mem = nullptr;
        int size = 0;
        xmlDocDumpMemoryEnc(doc, &mem, &size, "UTF-8");
        benchmark::DoNotOptimize(mem);
        xmlFree(mem);
        xmlFreeDoc(doc);
    }
}

// The indented copy of a composed request, for scale.
void BM_IndentedCopy(benchmark::State& state) {
    const int fields = static_cast<int>(state.range(0));
    qpt::xml::DocPtr doc = qpt::request::newRequestDocument();
    xmlNode* op =
        qpt::xml::appendElement(qpt::xml::setRootElement(doc.get(), "BenchRequest"), "Op0");
    for (int f = 0; f < fields; ++f)
        qpt::xml::appendElement(op, "Field" + std::to_string(f), "value " + std::to_string(f));
    const std::string text = qpt::request::requestText(doc.get());
    for (auto _ : state) benchmark::DoNotOptimize(qpt::request::indentedCopy(text));
}

// The indented copy of a text whose references all stand for one 50-byte entity: the copy
// must grow with the number of references, not with its square.
void BM_IndentedCopyEntities(benchmark::State& state) {
    const int references = static_cast<int>(state.range(0));
    std::string text = "<!DOCTYPE R [<!ENTITY e \"" + std::string(50, 'e') + "\">]><R><A>";
    for (int i = 0; i < references; ++i) text += "&e;";
    text += "</A></R>";
    for (auto _ : state) benchmark::DoNotOptimize(qpt::request::indentedCopy(text));
    state.SetComplexityN(references);
}

BENCHMARK(BM_BuildRequestPages)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePages)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeRequest)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadEdits)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposeCore)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareXmlTree)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndentedCopy)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndentedCopyEntities)
    ->Arg(10000)
    ->Arg(100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
