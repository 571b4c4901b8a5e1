#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/Allocator.h"
#include "gui/toolkit/ErrorDialog.h"

// Widget benchmarks need an application object; the offscreen platform keeps them headless.
int main(int argc, char** argv) {
    // The same allocator settings as the program itself.
    qpt::keepFreedMemoryAtHand();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A modal box would wait for a click that never comes: a benchmark that runs into an error
    // stops with the message instead of hanging.
    qpt::setErrorDialogHookForTesting([](const std::string& message) {
        std::fprintf(stderr, "quarn_bench: unexpected error dialog: %s\n", message.c_str());
        std::exit(2);
    });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
