#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gui/window/MainForm.h"
#include "core/AppPaths.h"
#include "settings/HandMadePages.h"
#include "settings/IniFile.h"
#include "gui/toolkit/Controls.h"

// Saving and loading the settings of a window whose request pages hold N single-line edits with
// values (10 pages of N/10 edits), next to what no implementation can avoid: writing and reading
// the same bytes once with plain file I/O (with and without flushing them to the disk), and
// reading and setting the text of every edit once.
namespace {

constexpr int PageCount = 10;

class Window {
public:
    explicit Window(int controls) {
        dir_ = std::filesystem::temp_directory_path() /
               ("qpt-settings-gui-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        qpt::AppPaths::setExecutablePathForTesting((dir_ / "QuarnPortalTester").string());
        form_ = std::make_unique<TfrmMain>(qpt::plainBrowserPaneFactory());
        const int perPage = controls / PageCount;
        for (int p = 0; p < PageCount; ++p) {
            const QString op = QStringLiteral("Operation%1").arg(p);
            TTabSheet* page =
                qpt::test::addRequestPage(form_->pcRequest, QStringLiteral("ts") + op);
            for (int i = 0; i < perPage; ++i) {
                auto* edit = qpt::test::addPageControl<TEdit>(
                    page, QStringLiteral("edt%1_Field%2").arg(op).arg(i));
                edit->setText(QStringLiteral("value %1 of page %2").arg(i).arg(p));
                edits_.push_back(edit);
            }
        }
    }
    ~Window() {
        form_.reset();
        qpt::AppPaths::setExecutablePathForTesting("");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    TfrmMain& form() { return *form_; }
    const std::vector<TEdit*>& edits() const { return edits_; }
    std::string settingsPath() const { return qpt::AppPaths::settingsFilePath(); }
    std::filesystem::path dir() const { return dir_; }

private:
    std::filesystem::path dir_;
    std::unique_ptr<TfrmMain> form_;
    std::vector<TEdit*> edits_;
};

void BM_WindowSettingsSaveLoad(benchmark::State& state) {
    Window w(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        w.form().SaveSettings();
        w.form().LoadSettings();
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations()) *
        static_cast<std::int64_t>(std::filesystem::file_size(w.settingsPath())));
}

// The same bytes as the settings file, written and read back once with plain streams.
void plainBaseline(benchmark::State& state, bool synced) {
    std::string bytes;
    std::filesystem::path path;
    {
        Window w(static_cast<int>(state.range(0)));
        w.form().SaveSettings();
        std::ifstream in(w.settingsPath(), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        path = w.dir().parent_path() /
               ("qpt-settings-gui-bench-plain-" + std::to_string(::getpid()) + ".boot");
    }
    const std::string file = path.string();
    for (auto _ : state) {
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        if (synced) {
            const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
            ::fsync(fd);
            ::close(fd);
        }
        std::ifstream in(file, std::ios::binary);
        std::string back(std::istreambuf_iterator<char>(in), {});
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
    std::filesystem::remove(path);
}

void BM_WindowPlainFileBaseline(benchmark::State& state) {
    plainBaseline(state, false);
}
void BM_WindowPlainFileBaselineSynced(benchmark::State& state) {
    plainBaseline(state, true);
}

// The settings store alone on the same file: the same keys and values written and read back,
// without any window. What the window adds on top of this and the widget work below is the
// cost of walking its pages and controls.
void BM_WindowStoreOnly(benchmark::State& state) {
    Window w(static_cast<int>(state.range(0)));
    w.form().SaveSettings();
    struct Entry {
        std::string section;
        std::string key;
        std::string value;
    };
    std::vector<Entry> entries;
    for (TEdit* edit : w.edits()) {
        entries.push_back({edit->parentWidget()->objectName().toUpper().toStdString(),
                           edit->objectName().toStdString(), edit->text().toStdString()});
    }
    const std::string path = w.settingsPath();
    for (auto _ : state) {
        {
            qpt::IniFile ini(path);
            for (const Entry& e : entries) ini.writeString(e.section, e.key, e.value);
            ini.release();
        }
        qpt::IniFile ini(path);
        for (const Entry& e : entries)
            benchmark::DoNotOptimize(ini.readString(e.section, e.key, ""));
        ini.release();
    }
}

// The widget work any save and load must do: take every edit's text once and set it once.
void BM_WindowWidgetWorkOnly(benchmark::State& state) {
    Window w(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (TEdit* edit : w.edits()) {
            const std::string text = edit->text().toStdString();
            edit->setText(QString::fromStdString(text));
        }
    }
}

}  // namespace

BENCHMARK(BM_WindowSettingsSaveLoad)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowPlainFileBaseline)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowPlainFileBaselineSynced)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowStoreOnly)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowWidgetWorkOnly)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
