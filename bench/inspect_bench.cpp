#include <benchmark/benchmark.h>
#include <libxml/xpath.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "gui/toolkit/TextFinder.h"
#include "xml/XPathQuery.h"
#include "xml/Xml.h"

// Find in a text pane of about 10 MB, as the find bar runs it: the text is taken on the window's
// thread only when it changed, searched on another thread, and the current match selected and
// the matches in view marked back on the window's thread. The figure that matters is the longest
// time the window's thread was held (max_block_ms, measured by a 5 ms ticker on that thread);
// the iteration time is the whole search, which the user waits for while the window stays live.
namespace {

QPlainTextEdit& pane() {
    // Never deleted: a widget must not outlive the application, and statics do.
    static QPlainTextEdit* view = [] {
        auto* v = new QPlainTextEdit;
        v->resize(900, 400);
        QString text;
        text.reserve(10 * 1024 * 1024 + 100);
        for (int i = 0; text.size() < 10 * 1024 * 1024; ++i)
            text += QStringLiteral("<Order><Number>ORD-%1</Number><Status>Open</Status></Order>\n")
                        .arg(i, 7, 10, QLatin1Char('0'));
        v->setPlainText(text);
        v->show();
        return v;
    }();
    return *view;
}

void findAndMeasure(benchmark::State& state, const QString& needle, bool changeText) {
    QPlainTextEdit& view = pane();
    qpt::TextFinder finder(&view);
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longest = std::max(longest, sinceTick.restart()); });
    int searches = 0;
    for (auto _ : state) {
        if (changeText) {
            state.PauseTiming();
            // One character more or less: the next search must take the text anew.
            QTextCursor end(view.document());
            end.movePosition(QTextCursor::End);
            if (searches % 2 == 0)
                end.insertText(QStringLiteral(" "));
            else
                end.deletePreviousChar();
            state.ResumeTiming();
        }
        bool done = false;
        auto connection = QObject::connect(&finder, &qpt::TextFinder::reported,
                                           [&done](const qpt::FindCount&) { done = true; });
        sinceTick.start();
        ticker.start();
        finder.find(needle, false, qpt::FindStep::Here);
        longest = std::max(longest, sinceTick.restart());
        if (!QTest::qWaitFor([&done] { return done; }, 60000)) {
            state.SkipWithError("the search never reported");
            break;
        }
        longest = std::max(longest, sinceTick.elapsed());
        ticker.stop();
        QObject::disconnect(connection);
        finder.clear();
        ++searches;
    }
    state.counters["max_block_ms"] = static_cast<double>(longest);
}

// One match in 10 MB, the text unchanged since the last search.
void BM_FindInPane10MB(benchmark::State& state) {
    findAndMeasure(state, QStringLiteral("ORD-0000042"), false);
}
BENCHMARK(BM_FindInPane10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same after each change of the text: the window's thread takes the text again.
void BM_FindInChangedPane10MB(benchmark::State& state) {
    findAndMeasure(state, QStringLiteral("ORD-0000042"), true);
}
BENCHMARK(BM_FindInChangedPane10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every line matches: 150,000 matches counted, those in view marked.
void BM_FindManyInPane10MB(benchmark::State& state) {
    findAndMeasure(state, QStringLiteral("<Status>"), false);
}
BENCHMARK(BM_FindManyInPane10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The XPath query of the window over a 10 MB answer: a path with one predicate, its rows listed,
// the answer's tree parsed beforehand (the query keeps it between queries), against the same
// expression evaluated with bare libxml2 calls on the same tree.
const std::string& answer10MB() {
    static const std::string text = [] {
        std::string t = "<OrderResponse>";
        for (int i = 0; t.size() < 10 * 1024 * 1024; ++i)
            t += "<Order><Number>ORD-" + std::to_string(1000000 + i) + "</Number><Status>" +
                 (i % 50 == 0 ? "Open" : "Shipped") + "</Status><Total>12.50</Total></Order>";
        return t + "</OrderResponse>";
    }();
    return text;
}

const qpt::xml::DocPtr& tree10MB() {
    static const qpt::xml::DocPtr doc = qpt::xml::parseText(answer10MB());
    return doc;
}

constexpr const char* kQuery = "//Order[Status='Open']/Number";

void BM_XPathQuery10MB(benchmark::State& state) {
    std::size_t found = 0;
    for (auto _ : state) {
        const qpt::xml::XPathQueryResult r =
            qpt::xml::runXPathQuery(tree10MB().get(), kQuery, 100'000'000, 10000);
        found = r.count;
        benchmark::DoNotOptimize(r.rows.data());
    }
    state.counters["nodes"] = static_cast<double>(found);
}
BENCHMARK(BM_XPathQuery10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first query of an answer, which parses the answer's tree before it evaluates (the window
// keeps that tree for the queries after it).
void BM_XPathFirstQuery10MB(benchmark::State& state) {
    std::size_t found = 0;
    for (auto _ : state) {
        const qpt::xml::DocPtr doc = qpt::xml::parseTextForDisplay(answer10MB());
        const qpt::xml::XPathQueryResult r =
            qpt::xml::runXPathQuery(doc.get(), kQuery, 100'000'000, 10000);
        found = r.count;
        benchmark::DoNotOptimize(r.rows.data());
    }
    state.counters["nodes"] = static_cast<double>(found);
}
BENCHMARK(BM_XPathFirstQuery10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareXPath10MB(benchmark::State& state) {
    xmlDoc* doc = tree10MB().get();
    int found = 0;
    for (auto _ : state) {
        xmlXPathContextPtr context = xmlXPathNewContext(doc);
        xmlXPathObjectPtr result =
            xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(kQuery), context);
        found = result && result->nodesetval ? result->nodesetval->nodeNr : 0;
        for (int i = 0; i < found; ++i) {
            xmlChar* value = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
            xmlChar* path = xmlGetNodePath(result->nodesetval->nodeTab[i]);
            benchmark::DoNotOptimize(value);
            xmlFree(value);
            xmlFree(path);
        }
        xmlXPathFreeObject(result);
        xmlXPathFreeContext(context);
    }
    state.counters["nodes"] = found;
}
BENCHMARK(BM_BareXPath10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
