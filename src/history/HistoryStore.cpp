#include "history/HistoryStore.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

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
// Names tried for one call before giving up: only a history full of one millisecond's calls
// gets near it.
constexpr int MaxNameTries = 10000;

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

// An envelope's size, whether the call holds it as text or as its file.
std::uint64_t envelopeSize(const std::shared_ptr<const std::string>& text,
                           const std::shared_ptr<const response::WrittenFile>& file) {
    return file ? file->bytes : sizeOf(text);
}

// Writes a text the call holds in memory or as a file, the file by a link where it can.
void putText(const std::string& path, const std::shared_ptr<const std::string>& text,
             const std::shared_ptr<const response::WrittenFile>& file) {
    if (file)
        response::placeWrittenFile(*file, path);
    else if (text)
        writeFileBytes(path, *text);
}

// The answer document's size, whether the call holds it as text or as its file.
std::uint64_t answerSize(const response::SendOutcome& o) {
    return o.answerFile ? o.answerFile->bytes : sizeOf(o.answerDocument);
}

// What a folder takes on the disk as far as the history is concerned. A symbolic link counts as
// the link itself, never as what it points to: an edited folder holding a link to a huge file
// must not make the history look full and the pruning delete every other call.
std::uint64_t folderBytes(const fs::path& folder) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
            total += static_cast<std::uint64_t>(st.st_size);
    }
    return total;
}

// A call's folder is a real folder of the history; a link to a folder elsewhere is none.
bool isCallFolder(const fs::directory_entry& e) {
    std::error_code ec;
    if (e.symlink_status(ec).type() != fs::file_type::directory || ec) return false;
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

// A number of the description, within [low, high]; absent (or not a number) reads as 0. The file
// may have been edited: a value out of range, or a fraction, is refused with the field's name
// rather than converted into something else.
template <typename T>
T numberField(const json& j, const char* key, const std::string& metaPath, T low, T high) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return T{};
    const auto within = [&](auto value) {
        return std::cmp_greater_equal(value, low) && std::cmp_less_equal(value, high);
    };
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (within(value)) return static_cast<T>(value);
    } else if (it->is_number_integer()) {
        const auto value = it->get<std::int64_t>();
        if (within(value)) return static_cast<T>(value);
    } else {
        // Converting a double outside the integer's range is undefined, so it is compared as a
        // double first (2^62 is exact there and more than any of these fields needs).
        const double value = it->get<double>();
        constexpr double Bound = 4611686018427387904.0;
        if (std::isfinite(value) && value == std::trunc(value) && value > -Bound && value < Bound &&
            within(static_cast<std::int64_t>(value)))
            return static_cast<T>(static_cast<std::int64_t>(value));
    }
    throw Error(cannotOpenMessage(
        metaPath, printed("\"%s\" holds a number out of range: %s", key, it->dump().c_str())));
}

// call.json is a few hundred bytes; anything far larger is no description of ours.
constexpr std::uint64_t MaxMetaBytes = std::uint64_t{16} << 20;
// The files of a call are at most what one answer may be.
constexpr std::uint64_t MaxCallFileBytes = std::uint64_t{1} << 30;

std::string readIfPresent(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return {};
    return readRegularFile(path, MaxCallFileBytes);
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

response::Outcome outcomeNamed(const std::string& name) {
    for (response::Outcome o : {response::Outcome::Ok, response::Outcome::SoapFault,
                                response::Outcome::Error, response::Outcome::Cancelled})
        if (outcomeName(o) == name) return o;
    return response::Outcome::Error;
}

response::SendOutcome outcomeOf(const Entry& e) {
    response::SendOutcome o;
    o.url = e.url;
    o.operation = e.operation;
    o.httpStatus = e.httpStatus;
    o.duration = std::chrono::milliseconds(e.durationMs);
    o.requestBytes = static_cast<std::size_t>(e.requestBytes);
    o.responseBytes = static_cast<std::size_t>(e.responseBytes);
    // An answer arrived (the line names its size); its text is not needed for the line.
    if (e.responseBytes > 0) o.responseEnvelope = std::make_shared<const std::string>();
    o.outcome = outcomeNamed(e.outcome);
    o.message = e.message;
    o.faultCode = e.faultCode;
    o.validation = e.validation;
    o.validationDetails = e.validationDetails;
    return o;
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
    if (limits_.maxCalls == 0 || limits_.maxBytes == 0) {
        // Keeping nothing: what an earlier setting kept goes as well.
        prune();
        return {};
    }
    const std::uint64_t bytes =
        o.requestText.size() + o.requestHead.size() + o.responseHead.size() +
        envelopeSize(o.requestEnvelope, o.requestEnvelopeFile) +
        envelopeSize(o.responseEnvelope, o.responseEnvelopeFile) + answerSize(o);
    if (bytes > limits_.maxBytes)
        raise("The call is larger than the history may grow (%d MB) and was not kept",
              static_cast<long long>(limits_.maxBytes / (std::uint64_t{1024} * 1024)));

    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (ec) raiseCannotCreate(dir_, ec.value());
    removeStalePartials(dir_);

    // A folder of its own: calls started in the same millisecond get a number. Another running
    // copy of the program may pick the same name at the same moment, so each name is taken by
    // creating its folder, which fails when it exists, and the next one is tried.
    const std::string base = folderName(o.started, o.operation);
    std::string name = base;
    int next = 2;
    const auto nextName = [&] {
        if (next > MaxNameTries) raiseCannotCreate(dir_ + base, EEXIST);
        name = base + "-" + std::to_string(next++);
    };
    std::string partial;
    for (;;) {
        if (fs::exists(dir_ + name, ec)) {
            nextName();
            continue;
        }
        partial = dir_ + PartialPrefix + name + "/";
        if (::mkdir(partial.c_str(), 0777) == 0) break;
        if (errno != EEXIST) raiseCannotCreate(partial, errno);
        nextName();
    }
    try {
        writeFileBytes(partial + RequestFile, o.requestText);
        // Files the call already wrote (its envelopes, its own "tmp.xml" when it holds the
        // answer byte for byte) are taken as they are, without writing their bytes again.
        putText(partial + RequestEnvelopeFile, o.requestEnvelope, o.requestEnvelopeFile);
        putText(partial + ResponseEnvelopeFile, o.responseEnvelope, o.responseEnvelopeFile);
        putText(partial + AnswerFile, o.answerDocument, o.answerFile);
        if (!o.requestHead.empty()) writeFileBytes(partial + RequestHeadFile, o.requestHead);
        if (!o.responseHead.empty()) writeFileBytes(partial + ResponseHeadFile, o.responseHead);
        const json meta = {
            {"time", isoTime(o.started)},
            {"url", withoutUserInfo(o.url)},
            {"operation", o.operation},
            {"httpStatus", o.httpStatus},
            {"durationMs", static_cast<std::int64_t>(o.duration.count())},
            {"requestBytes", static_cast<std::uint64_t>(o.requestBytes)},
            {"responseBytes", static_cast<std::uint64_t>(o.responseBytes)},
            {"answerBytes", answerSize(o)},
            {"outcome", outcomeName(o.outcome)},
            {"message", o.message},
            {"faultCode", o.faultCode},
            {"validation", o.validation},
            {"validationDetails", o.validationDetails},
        };
        // Texts that are not UTF-8 are kept with replacement characters rather than refused.
        writeFileBytes(partial + MetaFile,
                       meta.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
        // The call appears by one rename that never replaces a folder of another call.
        while (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, (dir_ + name).c_str(),
                           RENAME_NOREPLACE) != 0) {
            if (errno != EEXIST && errno != ENOTEMPTY) raiseCannotCreate(dir_ + name, errno);
            nextName();
        }
    } catch (...) {
        std::error_code cleanup;
        fs::remove_all(partial, cleanup);
        throw;
    }
    prune();
    return dir_ + name + "/";
}

Entry HistoryStore::readEntry(const std::string& folder) {
    const std::string metaPath = withSlash(folder) + MetaFile;
    const std::string text = readRegularFile(metaPath, MaxMetaBytes);
    const json j = json::parse(text, nullptr, false);
    if (!j.is_object()) throw Error(cannotOpenMessage(metaPath, "Not a description of a call"));
    Entry e;
    e.folder = withSlash(folder);
    e.time = stringField(j, "time");
    e.url = stringField(j, "url");
    e.operation = stringField(j, "operation");
    e.httpStatus = numberField<int>(j, "httpStatus", metaPath, 0, 999);
    e.durationMs = numberField<std::int64_t>(j, "durationMs", metaPath, 0, INT64_MAX);
    e.requestBytes = numberField<std::uint64_t>(j, "requestBytes", metaPath, 0, UINT64_MAX);
    e.responseBytes = numberField<std::uint64_t>(j, "responseBytes", metaPath, 0, UINT64_MAX);
    e.answerBytes = numberField<std::uint64_t>(j, "answerBytes", metaPath, 0, UINT64_MAX);
    e.outcome = stringField(j, "outcome");
    e.message = stringField(j, "message");
    e.faultCode = stringField(j, "faultCode");
    e.validation = stringField(j, "validation");
    e.validationDetails = stringField(j, "validationDetails");
    return e;
}

std::vector<Entry> HistoryStore::list() const {
    std::vector<Entry> entries;
    for (const fs::path& folder : callFolders(dir_)) {
        try {
            entries.push_back(readEntry(folder.string()));
        } catch (const Error&) {
            continue;  // removed meanwhile, unreadable, or edited into something else
        }
    }
    return entries;
}

RecordedCall HistoryStore::load(const Entry& entry) {
    RecordedCall call;
    call.requestText = readIfPresent(entry.folder + RequestFile);
    call.requestEnvelope = readIfPresent(entry.folder + RequestEnvelopeFile);
    call.responseEnvelope = readIfPresent(entry.folder + ResponseEnvelopeFile);
    call.answerDocument = readIfPresent(entry.folder + AnswerFile);
    call.requestHead = readIfPresent(entry.folder + RequestHeadFile);
    call.responseHead = readIfPresent(entry.folder + ResponseHeadFile);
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
