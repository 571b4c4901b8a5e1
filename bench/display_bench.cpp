// Showing an answer (parse it, save it as "tmp.xml", read the stylesheet and transform the answer
// into "tmp.html") with the program's own functions, against the same steps as bare
// libxml2/libxslt calls with the same parse options and the same XSLT security preferences.
//
// The answers are customer answers of the sample order service of about 1, 10 and 100 MB: the
// master fields, a table of phone numbers that takes the size (one row per number) and a
// detail table of five orders. The stylesheet is the program's default one, beside the
// response-table description the program writes for examples/OrderResponse.xsd, so it lays out
// real tables. Each run reports the resident-set high-water mark (peak_MB) and how far it rose
// above what the process held when the run began (rise_MB).

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <libxslt/documents.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <malloc.h>

#include <QTemporaryDir>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "response/ResponseTables.h"
#include "response/TransformToFile.h"
#include "schema/Schema.h"
#include "xml/Xml.h"

#ifndef QPT_SOURCE_DIR
#error "QPT_SOURCE_DIR must name the source tree"
#endif

namespace {

constexpr std::size_t kMegabyte = 1 << 20;

// A customer answer of at least `size` bytes.
std::string customerAnswer(std::size_t size) {
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OrderResponse><Customer>"
        "<CustomerId>C-1042</CustomerId><Name>Ana Novak</Name><City>Ljubljana</City>";
    std::string tail = "<Orders>";
    for (int i = 1; i <= 5; ++i)
        tail += "<Order><OrderNumber>N-1042-" + std::to_string(i) +
                "</OrderNumber><OrderDate>2026-0" + std::to_string(i) + "-1" + std::to_string(i) +
                "</OrderDate><Status>Open</Status><Total>" + std::to_string(i) +
                "12.50</Total></Order>";
    tail += "</Orders></Customer></OrderResponse>\n";
    std::string s;
    s.reserve(size + 64);
    s += head;
    for (int n = 0; s.size() + tail.size() < size; ++n)
        s += "<Phone>0" + std::to_string(n % 9 + 1) + " " + std::to_string(n % 900 + 100) + " " +
             std::to_string(n % 90 + 10) + " " + std::to_string(n % 1000 + 1000) + "</Phone>";
    s += tail;
    return s;
}

const std::string& answerOf(std::size_t megabytes) {
    static std::map<std::size_t, std::string> made;
    std::string& answer = made[megabytes];
    if (answer.empty()) answer = customerAnswer(megabytes * kMegabyte);
    return answer;
}

// The scratch directory: the stylesheet copy and the table description beside it, and the
// files each run writes.
struct Scratch {
    QTemporaryDir dir;
    std::string stylesheet;
    std::string xmlPath;
    std::string htmlPath;

    Scratch() {
        const std::string root = dir.path().toStdString() + "/";
        stylesheet = root + "quarnportal.xslt";
        xmlPath = root + "tmp.xml";
        htmlPath = root + "tmp.html";
        std::filesystem::copy_file(QPT_SOURCE_DIR "/resources/quarnportal.xslt", stylesheet);

        // What the window writes at a schema load.
        qpt::xml::DocPtr tables = qpt::xml::newDocument();
        qpt::xml::setStandalone(tables.get(), "yes");
        qpt::xml::setEncoding(tables.get(), "UTF-8");
        qpt::schema::SchemaDocumentPtr schema =
            qpt::schema::LoadSchema(QPT_SOURCE_DIR "/examples/OrderResponse.xsd");
        qpt::response::describeResponseTables(tables.get(), schema->GlobalElements().item(0));
        qpt::xml::saveToFile(tables.get(), root + "responsetables.xml");
    }
};

const Scratch& scratch() {
    static Scratch made;
    return made;
}

// The resident set of this process, in MB: now, and its high-water mark.
double statusMegabytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size())) / 1024.0;
    return 0;
}

// Hands freed memory back and restarts the high-water mark, so that a run reports its own peak.
// Returns the resident set it starts from.
double restartPeak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusMegabytes("VmRSS");
}

void reportPeak(benchmark::State& state, double start, std::size_t answerSize) {
    const double peak = statusMegabytes("VmHWM");
    state.counters["peak_MB"] = peak;
    state.counters["rise_MB"] = peak - start;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(answerSize));
}

// The steps of the send cycle's display, minus the browser panes.
void BM_DisplayPipeline(benchmark::State& state) {
    const std::string& answer = answerOf(static_cast<std::size_t>(state.range(0)));
    const Scratch& files = scratch();
    const double start = restartPeak();
    for (auto _ : state) {
        qpt::xml::DocPtr response = qpt::xml::parseTextForDisplay(answer);
        qpt::xml::saveToFile(response.get(), files.xmlPath);
        qpt::xml::DocPtr stylesheet = qpt::xml::parseFile(files.stylesheet);
        qpt::response::transformToFile(response.get(), stylesheet.get(), files.htmlPath);
    }
    reportPeak(state, start, answer.size());
    state.counters["html_MB"] =
        static_cast<double>(std::filesystem::file_size(files.htmlPath)) / kMegabyte;
}

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// document() reads with the same safe options as every other parse.
xmlDocPtr bareLoader(const xmlChar* uri, xmlDictPtr, int options, void*, xsltLoadType) {
    const int safe = (options | XML_PARSE_NONET) & ~(XML_PARSE_NOENT | XML_PARSE_DTDLOAD |
                                                     XML_PARSE_DTDVALID | XML_PARSE_XINCLUDE);
    return xmlReadFile(reinterpret_cast<const char*>(uri), nullptr, safe);
}

void BM_BareDisplay(benchmark::State& state) {
    const std::string& answer = answerOf(static_cast<std::size_t>(state.range(0)));
    const Scratch& files = scratch();
    const double start = restartPeak();
    for (auto _ : state) {
        xmlDoc* response = xmlReadMemory(answer.data(), static_cast<int>(answer.size()), nullptr,
                                         "UTF-8", kParseOptions);
        xmlSaveFileEnc(files.xmlPath.c_str(), response, "UTF-8");

        xsltSetLoaderFunc(&bareLoader);
        xsltStylesheet* style =
            xsltParseStylesheetDoc(xmlReadFile(files.stylesheet.c_str(), nullptr, kParseOptions));
        xsltSecurityPrefs* prefs = xsltNewSecurityPrefs();
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
        xsltTransformContext* context = xsltNewTransformContext(style, response);
        xsltSetCtxtSecurityPrefs(prefs, context);
        xmlDoc* result =
            xsltApplyStylesheetUser(style, response, nullptr, nullptr, nullptr, context);
        xsltSaveResultToFilename(files.htmlPath.c_str(), result, style, 0);

        xmlFreeDoc(result);
        xsltFreeTransformContext(context);
        xsltFreeSecurityPrefs(prefs);
        xsltFreeStylesheet(style);
        xmlFreeDoc(response);
    }
    reportPeak(state, start, answer.size());
    state.counters["html_MB"] =
        static_cast<double>(std::filesystem::file_size(files.htmlPath)) / kMegabyte;
}

}  // namespace

BENCHMARK(BM_DisplayPipeline)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayPipeline)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDisplay)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDisplay)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);
