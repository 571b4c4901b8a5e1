/*
 * Builds a list of made-up settings entries once per benchmark, then times work on a file in the
 * temporary directory. The settings benchmark passes the list through the settings store, which
 * writes each entry and reads it back through a second store object on the same path. The
 * baselines run that same round trip once, untimed, to get the file's bytes, then time only plain
 * stream writes and reads of them. Both report throughput from the file's size, so their rates can
 * be compared.
 */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "settings/IniFile.h"
#include "settings/MemoCodec.h"

// Saving and loading a settings file of N keys, next to writing and reading the same bytes with
// plain file streams. A few sections; every other value is an encoded memo text, the rest small
// integers.
namespace {

// isText picks the field that counts: text when true, number otherwise. The other one keeps its
// default.
struct Entry {
    std::string section;
    std::string key;
    std::string text;  // for memo entries
    std::int32_t number = 0;
    bool isText = false;
};

// Sections repeat every 5 entries and kinds every 2, so each section gets both kinds: entry 0 is a
// text in SETUP, entry 5 the number 5 * 7 - 1000 = -965 in SETUP. The index in the key keeps keys
// unique.
std::vector<Entry> makeEntries(int n) {
    static const char* const kSections[] = {"SETUP", "FRMMAIN", "TSCUSTOM", "TSORDER", "TSQUERY"};
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        Entry e;
        e.section = kSections[i % 5];
        e.key = "edtOperation_Field" + std::to_string(i);
        e.isText = i % 2 == 0;
        if (e.isText) {
            e.text = qpt::EncodeMemoText("<Order id=\"" + std::to_string(i) +
                                         "\">\r\n  <Item>x+y 50%</Item>\r\n</Order>");
        } else {
            e.number = i * 7 - 1000;
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

// The process id keeps two runs at the same time from sharing a file.
std::string benchFile(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string("qpt-bench-") + std::to_string(::getpid()) + "-" + name))
        .string();
}

void saveAndLoad(const std::string& path, const std::vector<Entry>& entries) {
    {
        qpt::IniFile ini(path);
        for (const Entry& e : entries) {
            if (e.isText) {
                ini.writeString(e.section, e.key, e.text);
            } else {
                ini.writeInteger(e.section, e.key, e.number);
            }
        }
        ini.release();
    }
    // A new object on the same path, made once the writing one is gone, so no value can come from
    // the writer's memory.
    qpt::IniFile ini(path);
    for (const Entry& e : entries) {
        if (e.isText) {
            benchmark::DoNotOptimize(ini.readString(e.section, e.key, ""));
        } else {
            benchmark::DoNotOptimize(ini.readInteger(e.section, e.key, 0));
        }
    }
}

void BM_SettingsSaveLoad(benchmark::State& state) {
    const auto entries = makeEntries(static_cast<int>(state.range(0)));
    const std::string path = benchFile("settings.boot");
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass starts without a file, so no pass saves over the result of the one before; the
        // removal stays out of the measured time.
        std::filesystem::remove(path);
        state.ResumeTiming();
        saveAndLoad(path, entries);
    }
    // The size must be taken before the file is removed below.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
    std::filesystem::remove(path);
}

// The floor: the same bytes written and read back once with plain streams. With `synced` the
// written file is also flushed to the disk, the one step a durable save cannot skip.
void plainBaseline(benchmark::State& state, bool synced) {
    const auto entries = makeEntries(static_cast<int>(state.range(0)));
    const std::string source = benchFile("source.boot");
    saveAndLoad(source, entries);
    std::string bytes;
    {
        std::ifstream in(source, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove(source);
    const std::string path = benchFile("plain.boot");
    for (auto _ : state) {
        {
            // The inner scope closes the stream, which hands its buffered bytes to the system
            // before the fsync and the read.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        if (synced) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            ::fsync(fd);
            ::close(fd);
        }
        std::ifstream in(path, std::ios::binary);
        std::string back(std::istreambuf_iterator<char>(in), {});
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
    std::filesystem::remove(path);
}

void BM_PlainFileBaseline(benchmark::State& state) {
    plainBaseline(state, false);
}
void BM_PlainFileBaselineSynced(benchmark::State& state) {
    plainBaseline(state, true);
}

}  // namespace

BENCHMARK(BM_SettingsSaveLoad)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainFileBaseline)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainFileBaselineSynced)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
