/*
 * Loads recorded request and answer pairs from histories, single call folders or suite folders
 * into one Catalog in memory, and finds the answer for a request. Stored and incoming requests
 * both get their key from requestKey, so they compare alike. loadCatalog picks the reader by what
 * the folder holds, joins the results and sorts them by time; match then searches from the back,
 * so that order decides which recording wins. A pair that cannot be read costs a warning and
 * loading goes on, while an unusable source raises an Error.
 */
#include "mock/MockCatalog.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/Error.h"
#include "core/TextFile.h"
#include "service/SoapMessages.h"
#include "xml/Canonical.h"
#include "xml/Xml.h"

namespace qpt::mock {

namespace fs = std::filesystem;

namespace {

// A recorded file larger than this is not read into memory.
constexpr std::uintmax_t LargestRecordedFile = std::uintmax_t{256} * 1024 * 1024;
constexpr char AnswerContentType[] = "text/xml; charset=\"utf-8\"";
constexpr std::string_view ExpectedSuffix = ".expected.xml";

// SOAP 1.1 sends faults with status 500, so a recorded fault can be replayed too. 204 passes; 302
// and 404 do not.
bool accepted(const history::Entry& e) {
    return (e.httpStatus >= 200 && e.httpStatus < 300) || e.httpStatus == 500;
}

// Empty when the file may be read; otherwise why not. A link, a pipe or a device in a call's
// folder is no recording of ours, and reading a pipe would never end.
std::string unfitFile(const fs::path& path) {
    std::error_code error;
    // symlink_status looks at the link itself. Plain status would follow it, and a link to a
    // regular file would pass.
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || !fs::exists(status)) return path.filename().string() + " is missing";
    if (!fs::is_regular_file(status)) return path.filename().string() + " is not a regular file";
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size > LargestRecordedFile)
        return path.filename().string() + " is larger than 256 MB";
    return {};
}

bool endsWith(std::string_view text, std::string_view suffix) {
    // The size test must come first: the subtraction is unsigned and would wrap for a text shorter
    // than the suffix, making substr throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

Catalog catalogFromSuite(const fs::path& dir) {
    Catalog catalog;
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // "order.expected.xml" ends in ".xml" as well, so without the second test it would be
        // taken for a request of its own.
        if (endsWith(name, ".xml") && !endsWith(name, ExpectedSuffix)) names.push_back(name);
    }
    // A directory is listed in no fixed order. These recordings have an empty time, so the stable
    // sort in loadCatalog keeps the name order: when a.xml and b.xml hold the same request, match
    // finds the answer of b.xml.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // Cuts off ".xml": "order.xml" gives "order", which is paired with "order.expected.xml".
        const std::string stem = name.substr(0, name.size() - 4);
        const fs::path request = dir / name;
        const fs::path expected = dir / (stem + std::string(ExpectedSuffix));
        std::string why = unfitFile(expected);
        if (!why.empty() && why.find("missing") != std::string::npos) continue;  // no answer
        if (why.empty()) why = unfitFile(request);
        if (!why.empty()) {
            catalog.warnings.push_back(request.string() + ": left out, " + why);
            continue;
        }
        // An Error from either file drops this pair only. The recording joins the catalog as the
        // last step, so a half-filled one never gets in.
        try {
            Recording r;
            const RequestKey key = requestKey(readFileBytes(request.string()));
            r.source = request.string();
            r.operation = key.operation;
            r.canonical = key.canonical;
            r.envelope = service::buildAnswerEnvelope(readFileBytes(expected.string()));
            r.contentType = AnswerContentType;
            catalog.recordings.push_back(std::move(r));
        } catch (const Error& e) {
            catalog.warnings.push_back(request.string() + ": left out, " + e.message());
        }
    }
    return catalog;
}

bool holdsCalls(const fs::path& dir) {
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        if (fs::exists(it->path() / history::MetaFile, error)) return true;
    return false;
}

// Keeps the order of the sources, so between recordings of equal time the one from the later
// source wins in match.
void append(Catalog& to, Catalog&& from) {
    for (Recording& r : from.recordings) to.recordings.push_back(std::move(r));
    for (std::string& w : from.warnings) to.warnings.push_back(std::move(w));
}

}  // namespace

const Recording* Catalog::match(std::string_view canonical, std::string_view operation) const {
    // Two passes, so an older recording of exactly this request beats a newer one that shares only
    // its operation. The pointer returned leads into recordings and holds only until that vector
    // changes.
    for (auto it = recordings.rbegin(); it != recordings.rend(); ++it)
        if (it->canonical == canonical) return &*it;
    for (auto it = recordings.rbegin(); it != recordings.rend(); ++it)
        if (it->operation == operation) return &*it;
    return nullptr;
}

RequestKey requestKey(std::string_view requestDocument) {
    RequestKey key;
    key.canonical = xml::canonicalForm(requestDocument);
    const xml::DocPtr doc = xml::parseText(requestDocument);
    if (xmlNode* root = xml::rootElement(doc.get())) {
        const std::vector<xmlNode*> children = xml::childElements(root);
        // The operation stays empty when the root has no child element. The name is copied into
        // the key before doc frees its nodes.
        if (!children.empty()) key.operation = xml::localName(children.front());
    }
    return key;
}

Catalog catalogFromHistory(const std::vector<history::Entry>& entries) {
    Catalog catalog;
    for (const history::Entry& entry : entries) {
        // These calls are skipped without a warning; one with unfit or unreadable files gets a
        // warning below.
        if (!accepted(entry) || entry.outcome == "cancelled") continue;
        const fs::path folder(entry.folder);
        std::string why = unfitFile(folder / history::RequestFile);
        if (why.empty()) why = unfitFile(folder / history::ResponseEnvelopeFile);
        if (!why.empty()) {
            catalog.warnings.push_back(entry.folder + ": left out, " + why);
            continue;
        }
        try {
            const history::RecordedCall call = history::HistoryStore::load(entry);
            const RequestKey key = requestKey(call.requestText);
            Recording r;
            r.source = entry.folder;
            r.time = entry.time;
            r.operation = key.operation;
            r.canonical = key.canonical;
            r.envelope = call.responseEnvelope;
            r.contentType = AnswerContentType;
            r.httpStatus = entry.httpStatus;
            // A negative duration counts as 0, so a replayed wait cannot be negative.
            r.durationMs = std::max<std::int64_t>(entry.durationMs, 0);
            catalog.recordings.push_back(std::move(r));
        } catch (const Error& e) {
            catalog.warnings.push_back(entry.folder + ": left out, " + e.message());
        }
    }
    return catalog;
}

Catalog loadCatalog(const std::vector<std::string>& sources) {
    Catalog catalog;
    for (const std::string& source : sources) {
        // Given "." inside /h/call1 this yields "/h/call1/", whose filename is empty. That is why
        // the folder is then taken from parent_path, which gives "/h/call1".
        const fs::path path = fs::absolute(source).lexically_normal();
        std::error_code error;
        if (!fs::is_directory(path, error)) raise("%s is not a folder", source);
        if (fs::exists(path / history::MetaFile, error)) {
            // One call of a history: the history's own listing describes it.
            const fs::path folder = path.filename().empty() ? path.parent_path() : path;
            std::vector<history::Entry> one;
            // Paths compare part by part, so "/h/call1" and "/h/call1/" differ. Appending "" gives
            // the wanted folder its trailing slash, and an entry matches only if its own folder
            // ends in one.
            for (history::Entry& e :
                 history::HistoryStore(folder.parent_path().string(), {}).list())
                if (fs::path(e.folder).lexically_normal() == (folder / "").lexically_normal())
                    one.push_back(std::move(e));
            if (one.empty()) raise("%s: its call.json cannot be read", source);
            append(catalog, catalogFromHistory(one));
        } else if (holdsCalls(path)) {
            append(catalog, catalogFromHistory(history::HistoryStore(path.string(), {}).list()));
        } else {
            Catalog suite = catalogFromSuite(path);
            // A suite whose pairs were all left out still passes, because its warnings tell why.
            if (suite.recordings.empty() && suite.warnings.empty())
                raise("%s holds neither recorded calls nor requests with expected answers", source);
            append(catalog, std::move(suite));
        }
    }
    // The most recent last; a suite's answers count as older than any recorded call.
    std::stable_sort(catalog.recordings.begin(), catalog.recordings.end(),
                     [](const Recording& a, const Recording& b) { return a.time < b.time; });
    return catalog;
}

}  // namespace qpt::mock
