// Verdicts on answers: 1,000 XPath checks over one answer, against the same expressions
// evaluated with bare libxml2 calls on the same tree; and the comparison of two answers that
// differ in 1 % of their elements, against parsing both with libxml2.
//
// The answers are order lists of about 1 and 10 MB: one Order element per row, with an id and a
// status attribute and three fields. The comparison reports how far the resident set rose above
// the two parsed trees while it ran (extra_MB), beside what the trees took (trees_MB).

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <fstream>
#include <string>
#include <vector>

#include "response/Checks.h"
#include "xml/TreeDiff.h"
#include "xml/Xml.h"

namespace {

constexpr int BytesPerRow = 130;

// An order list of about `bytes`; every `changeEvery`-th row's amount differs when given.
std::string orderList(std::size_t bytes, int changeEvery = 0) {
    const int rows = static_cast<int>(bytes / BytesPerRow);
    std::string text = "<?xml version=\"1.0\"?>\n<OrderResponse><Orders>";
    text.reserve(bytes + 1024);
    for (int i = 1; i <= rows; ++i) {
        const bool changed = changeEvery && i % changeEvery == 0;
        text += "<Order id=\"O-" + std::to_string(i) + "\" status=\"" +
                (i % 3 ? "open" : "closed") + "\"><Customer>C-" + std::to_string(i % 977) +
                "</Customer><Article>Article " + std::to_string(i % 101) + "</Article><Amount>" +
                std::to_string(changed ? i + 1 : i) + ".50</Amount></Order>";
    }
    return text + "</Orders></OrderResponse>\n";
}

// 1,000 checks spread over the rows: positional paths compared with their value, counts of a
// filtered row, and the value of an attribute.
std::string checksText(int rows) {
    std::string text;
    for (int k = 0; k < 1000; ++k) {
        const int row = 1 + (k * 7919) % rows;
        switch (k % 3) {
            case 0:
                text += "xpath /OrderResponse/Orders/Order[" + std::to_string(row) +
                        "]/Amount = " + std::to_string(row) + ".5\n";
                break;
            case 1:
                text += "xpath /OrderResponse/Orders/Order[" + std::to_string(row) +
                        "]/@status != 'none'\n";
                break;
            default:
                text += "xpath /OrderResponse/Orders/Order[" + std::to_string(row) +
                        "]/Customer ~ ^C-[0-9]+$\n";
                break;
        }
    }
    return text;
}

std::vector<std::string> expressionsOf(const std::vector<qpt::response::Check>& checks) {
    std::vector<std::string> list;
    for (const auto& c : checks) list.push_back(c.expression);
    return list;
}

void BM_XPathChecks(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
    const auto doc = qpt::xml::parseText(orderList(bytes));
    const auto checks =
        qpt::response::parseChecks(checksText(static_cast<int>(bytes / BytesPerRow)), "b", "");
    qpt::response::CallFacts facts;
    facts.httpStatus = 200;
    facts.document = doc.get();
    std::size_t failed = 0;
    for (auto _ : state) {
        const auto verdicts = qpt::response::evaluateChecks(checks, facts, "");
        for (const auto& v : verdicts) failed += v.passed ? 0 : 1;
    }
    if (failed) state.SkipWithError("a check failed");
    state.counters["checks"] = static_cast<double>(checks.size());
}

// The same expressions compiled once and evaluated on the same tree with bare libxml2 calls,
// each result turned into its string value as a comparison needs it.
void BM_BareXPath(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
    const auto doc = qpt::xml::parseText(orderList(bytes));
    const auto checks =
        qpt::response::parseChecks(checksText(static_cast<int>(bytes / BytesPerRow)), "b", "");
    std::vector<xmlXPathCompExprPtr> compiled;
    for (const std::string& e : expressionsOf(checks))
        compiled.push_back(xmlXPathCompile(reinterpret_cast<const xmlChar*>(e.c_str())));
    xmlXPathContextPtr context = xmlXPathNewContext(doc.get());
    std::size_t empty = 0;
    for (auto _ : state) {
        for (xmlXPathCompExprPtr expression : compiled) {
            context->node = reinterpret_cast<xmlNodePtr>(doc.get());
            xmlXPathObjectPtr result = xmlXPathCompiledEval(expression, context);
            xmlChar* text = xmlXPathCastToString(result);
            empty += text && *text ? 0 : 1;
            xmlFree(text);
            xmlXPathFreeObject(result);
        }
    }
    xmlXPathFreeContext(context);
    for (xmlXPathCompExprPtr expression : compiled) xmlXPathFreeCompExpr(expression);
    if (empty) state.SkipWithError("an expression found nothing");
}

double residentMB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(line.find(':') + 1)) / 1024.0;
    return 0;
}

void BM_CompareAnswers(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
    const std::string before = orderList(bytes), after = orderList(bytes, 100);
    double trees = 0, extra = 0;
    std::size_t differences = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double start = residentMB("VmRSS");
        auto a = qpt::xml::parseText(before);
        auto b = qpt::xml::parseText(after);
        const double parsed = residentMB("VmRSS");
        // The high-water mark starts again from here.
        std::ofstream("/proc/self/clear_refs") << "5";
        state.ResumeTiming();
        differences = qpt::xml::compareTrees(a.get(), b.get()).count;
        state.PauseTiming();
        trees = parsed - start;
        extra = residentMB("VmHWM") - parsed;
        a.reset();
        b.reset();
        state.ResumeTiming();
    }
    state.counters["differences"] = static_cast<double>(differences);
    state.counters["trees_MB"] = trees;
    state.counters["extra_MB"] = extra;
}

void BM_BareParseBoth(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
    const std::string before = orderList(bytes), after = orderList(bytes, 100);
    for (auto _ : state) {
        xmlDocPtr a = xmlReadMemory(before.data(), static_cast<int>(before.size()), nullptr,
                                    nullptr, XML_PARSE_NONET);
        xmlDocPtr b = xmlReadMemory(after.data(), static_cast<int>(after.size()), nullptr, nullptr,
                                    XML_PARSE_NONET);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        xmlFreeDoc(a);
        xmlFreeDoc(b);
    }
}

BENCHMARK(BM_XPathChecks)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareXPath)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareAnswers)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareParseBoth)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
