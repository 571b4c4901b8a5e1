#include <benchmark/benchmark.h>

#include <QApplication>

#include "core/Allocator.h"

// Widget benchmarks need an application object; the offscreen platform keeps them headless.
int main(int argc, char** argv) {
    // The same allocator settings as the program itself.
    qpt::keepFreedMemoryAtHand();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
