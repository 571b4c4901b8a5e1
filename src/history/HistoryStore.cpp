#include "history/HistoryStore.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/Error.h"
#include "core/FileError.h"
#include "core/Text.h"
#include "core/TextFile.h"

namespace qpt::history {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A folder still being written; it becomes a call by one rename.
constexpr char PartialPrefix[] = ".partial-";
// A partial folder this old was left by a run that ended while writing.
constexpr auto StalePartialAge = std::chrono::hours(1);
constexpr std::size_t MaxOperationInName = 64;

std::string withSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

std::string isoTime(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    const int millis = static_cast<int>((ms % 1000 + 1000) % 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    return printed("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                   tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
}

std::uint64_t sizeOf(const std::shared_ptr<const std::string>& text) {
    return text ? text->size() : 0;
}

std::uint64_t folderBytes(const fs::path& folder) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sizeEc;
        const auto size = it->file_size(sizeEc);
        if (!sizeEc) total += size;
    }
    return total;
}

bool isCallFolder(const fs::directory_entry& e) {
    std::error_code ec;
    if (!e.is_directory(ec)) return false;
    const std::string name = e.path().filename().string();
    return !name.empty() && name.front() != '.' && fs::exists(e.path() / MetaFile, ec);
}

// The call folders, oldest first: their names begin with the UTC start time.
std::vector<fs::path> callFolders(const std::string& dir) {
    std::vector<fs::path> folders;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (isCallFolder(*it)) folders.push_back(it->path());
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

void removeStalePartials(const std::string& dir) {
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(PartialPrefix, 0) != 0) continue;
        std::error_code timeEc;
        const auto written = it->last_write_time(timeEc);
        if (!timeEc && now - written > StalePartialAge) fs::remove_all(it->path(), timeEc);
    }
}

std::string stringField(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

template <typename T>
T numberField(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_number() ? it->get<T>() : T{};
}

std::string readIfPresent(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return {};
    return readFileBytes(path);
}

}  // namespace

std::string outcomeName(response::Outcome outcome) {
    switch (outcome) {
        case response::Outcome::Ok:
            return "ok";
        case response::Outcome::SoapFault:
            return "soap-fault";
        case response::Outcome::Error:
            return "error";
        case response::Outcome::Cancelled:
            return "cancelled";
    }
    return "error";
}

std::string folderName(std::chrono::system_clock::time_point started,
                       const std::string& operation) {
    // 2026-12-16T06:49:00.123Z → 20261216-064900-123
    const std::string iso = isoTime(started);
    std::string name = iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2) + "-" +
                       iso.substr(11, 2) + iso.substr(14, 2) + iso.substr(17, 2) + "-" +
                       iso.substr(20, 3);
    // The operation comes from the request text, so only plain name characters reach the path.
    std::string op;
    for (char c : operation) {
        if (op.size() == MaxOperationInName) break;
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        op += plain ? c : '_';
    }
    if (!op.empty()) name += "_" + op;
    return name;
}

HistoryStore::HistoryStore(std::string dir, Limits limits)
    : dir_(withSlash(std::move(dir))), limits_(limits) {}

std::string HistoryStore::record(const response::SendOutcome& o) {
    if (limits_.maxCalls == 0 || limits_.maxBytes == 0) return {};
    const std::uint64_t bytes = o.requestText.size() + sizeOf(o.requestEnvelope) +
                                sizeOf(o.responseEnvelope) + sizeOf(o.answerDocument);
    if (bytes > limits_.maxBytes)
        raise("The call is larger than the history may grow (%d MB) and was not kept",
              static_cast<long long>(limits_.maxBytes / (std::uint64_t{1024} * 1024)));

    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (ec) raiseCannotCreate(dir_, ec.value());
    removeStalePartials(dir_);

    // A unique folder: calls started in the same millisecond get a number.
    const std::string base = folderName(o.started, o.operation);
    std::string name = base;
    for (int n = 2; fs::exists(dir_ + name, ec) || fs::exists(dir_ + PartialPrefix + name, ec); ++n)
        name = base + "-" + std::to_string(n);

    const std::string partial = dir_ + PartialPrefix + name + "/";
    fs::create_directory(partial, ec);
    if (ec) raiseCannotCreate(partial, ec.value());
    try {
        writeFileBytes(partial + RequestFile, o.requestText);
        if (o.requestEnvelope) writeFileBytes(partial + RequestEnvelopeFile, *o.requestEnvelope);
        if (o.responseEnvelope) writeFileBytes(partial + ResponseEnvelopeFile, *o.responseEnvelope);
        if (o.answerDocument) writeFileBytes(partial + AnswerFile, *o.answerDocument);
        const json meta = {
            {"time", isoTime(o.started)},
            {"url", withoutUserInfo(o.url)},
            {"operation", o.operation},
            {"httpStatus", o.httpStatus},
            {"durationMs", static_cast<std::int64_t>(o.duration.count())},
            {"requestBytes", static_cast<std::uint64_t>(o.requestBytes)},
            {"responseBytes", static_cast<std::uint64_t>(o.responseBytes)},
            {"answerBytes", sizeOf(o.answerDocument)},
            {"outcome", outcomeName(o.outcome)},
            {"message", o.message},
            {"validation", o.validation},
        };
        // Texts that are not UTF-8 are kept with replacement characters rather than refused.
        writeFileBytes(partial + MetaFile,
                       meta.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
        fs::rename(partial, dir_ + name, ec);
        if (ec) raiseCannotCreate(dir_ + name, ec.value());
    } catch (...) {
        std::error_code cleanup;
        fs::remove_all(partial, cleanup);
        throw;
    }
    prune();
    return dir_ + name + "/";
}

std::vector<Entry> HistoryStore::list() const {
    std::vector<Entry> entries;
    for (const fs::path& folder : callFolders(dir_)) {
        std::string text;
        try {
            text = readFileBytes((folder / MetaFile).string());
        } catch (const Error&) {
            continue;  // removed meanwhile, or unreadable
        }
        const json j = json::parse(text, nullptr, false);
        if (!j.is_object()) continue;
        Entry e;
        e.folder = withSlash(folder.string());
        e.time = stringField(j, "time");
        e.url = stringField(j, "url");
        e.operation = stringField(j, "operation");
        e.httpStatus = numberField<int>(j, "httpStatus");
        e.durationMs = numberField<std::int64_t>(j, "durationMs");
        e.requestBytes = numberField<std::uint64_t>(j, "requestBytes");
        e.responseBytes = numberField<std::uint64_t>(j, "responseBytes");
        e.answerBytes = numberField<std::uint64_t>(j, "answerBytes");
        e.outcome = stringField(j, "outcome");
        e.message = stringField(j, "message");
        e.validation = stringField(j, "validation");
        entries.push_back(std::move(e));
    }
    return entries;
}

RecordedCall HistoryStore::load(const Entry& entry) {
    RecordedCall call;
    call.requestText = readIfPresent(entry.folder + RequestFile);
    call.requestEnvelope = readIfPresent(entry.folder + RequestEnvelopeFile);
    call.responseEnvelope = readIfPresent(entry.folder + ResponseEnvelopeFile);
    call.answerDocument = readIfPresent(entry.folder + AnswerFile);
    return call;
}

void HistoryStore::prune() const {
    const std::vector<fs::path> folders = callFolders(dir_);
    std::vector<std::uint64_t> sizes;
    sizes.reserve(folders.size());
    std::uint64_t total = 0;
    for (const fs::path& f : folders) {
        sizes.push_back(folderBytes(f));
        total += sizes.back();
    }
    std::size_t count = folders.size();
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (count <= limits_.maxCalls && total <= limits_.maxBytes) break;
        std::error_code ec;
        fs::remove_all(folders[i], ec);
        --count;
        total -= sizes[i];
    }
}

}  // namespace qpt::history
