#include "xml/Validation.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/Error.h"
#include "core/FileError.h"
#include "core/TextFile.h"
#include "xml/Xml.h"

namespace qpt::xml {

namespace {

struct FreeSchema {
    void operator()(xmlSchema* s) const noexcept { xmlSchemaFree(s); }
};
struct FreeSchemaParserCtxt {
    void operator()(xmlSchemaParserCtxt* c) const noexcept { xmlSchemaFreeParserCtxt(c); }
};
struct FreeSchemaValidCtxt {
    void operator()(xmlSchemaValidCtxt* c) const noexcept { xmlSchemaFreeValidCtxt(c); }
};

std::string trimmedMessage(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Collects what the schema compiler or the validator reports. Installed on the contexts, and
// for the thread as a whole while in scope, so that nothing reaches the console and the
// handlers of other threads stay as they are.
class IssueCollector {
public:
    IssueCollector()
        : prevStructured_(xmlStructuredError), prevStructuredCtx_(xmlStructuredErrorContext) {
        xmlSetStructuredErrorFunc(this, &IssueCollector::onError);
    }
    ~IssueCollector() { xmlSetStructuredErrorFunc(prevStructuredCtx_, prevStructured_); }
    IssueCollector(const IssueCollector&) = delete;
    IssueCollector& operator=(const IssueCollector&) = delete;

    static void onError(void* self, xmlErrorPtr error) {
        if (!self || !error || error->level < XML_ERR_ERROR) return;
        static_cast<IssueCollector*>(self)->add(*error);
    }

    std::vector<ValidationIssue> issues;
    std::size_t count = 0;
    // The file of the first issue, when the engine names one.
    std::string firstFile;

private:
    void add(const xmlError& error) {
        if (count == 0 && error.file) firstFile = error.file;
        ++count;
        if (issues.size() < MaxKeptIssues)
            // The engine gives -1 for an issue of no line (a document without an element).
            issues.push_back({error.line > 0 ? error.line : 0, trimmedMessage(error.message)});
    }

    xmlStructuredErrorFunc prevStructured_;
    void* prevStructuredCtx_;
};

// The engine opens every file a parse pulls in by itself (a schema's includes and imports, a
// stylesheet's imports) through its external-entity loader, which is set once for the whole
// program. Only this loader decides what is read, on the file it actually opened:
// - an address with a scheme other than "file" is refused: nothing is read from the network;
// - a file is opened without waiting, so a named pipe or a terminal cannot block the reader,
//   and read only when it is a regular file of at most MaxIncludedFileBytes;
// - every file read is recorded for the compilation running on the thread, so that its compiled
//   schema is kept only while none of them changes.
bool hasNonFileScheme(const char* url) {
    if (!url) return false;
    std::string_view text(url);
    const std::size_t colon = text.find(':');
    // One letter before the colon is a drive, not a scheme.
    if (colon == std::string_view::npos || colon < 2) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        const bool schemeChar =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
            (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!schemeChar) return false;
    }
    const std::string_view scheme = text.substr(0, colon);
    return !(scheme.size() == 4 && (scheme[0] | 0x20) == 'f' && (scheme[1] | 0x20) == 'i' &&
             (scheme[2] | 0x20) == 'l' && (scheme[3] | 0x20) == 'e');
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if ((text[i] | 0x20) != (prefix[i] | 0x20)) return false;
    return true;
}

std::string unescaped(std::string_view text) {
    XmlCharPtr plain(reinterpret_cast<xmlChar*>(
        xmlURIUnescapeString(std::string(text).c_str(), static_cast<int>(text.size()), nullptr)));
    return plain ? std::string(reinterpret_cast<const char*>(plain.get())) : std::string(text);
}

// The local path a file address names; empty for a file on another host.
std::string localPath(std::string_view url) {
    if (startsWithNoCase(url, "file://")) {
        std::string_view rest = url.substr(7);
        if (startsWithNoCase(rest, "localhost/")) rest.remove_prefix(9);
        if (rest.empty() || rest.front() != '/') return {};
        return unescaped(rest);
    }
    if (startsWithNoCase(url, "file:")) return unescaped(url.substr(5));
    return std::string(url);
}

// What the loader did on this thread: the files a compilation read, and why it refused one.
struct LoadRecord {
    std::vector<LoadedFile> files;
    std::string refused;
};
thread_local LoadRecord* loadRecord = nullptr;

void refuse(const std::string& reason) {
    if (loadRecord && loadRecord->refused.empty()) loadRecord->refused = reason;
}

xmlParserInputPtr checkedLoader(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
    (void)id;
    if (!url) return nullptr;
    if (hasNonFileScheme(url)) {
        refuse(fmt("%s is not read: the network is not used", std::string(url)));
        return nullptr;
    }
    std::string path = localPath(url);
    if (path.empty()) {
        refuse(fmt("%s is not read: the network is not used", std::string(url)));
        return nullptr;
    }
    struct stat st {};
    std::string bytes;
    try {
        try {
            bytes = readRegularFile(path, MaxIncludedFileBytes, &st);
        } catch (const Error&) {
            // A relative reference may come escaped as an address ("my%20types.xsd").
            const std::string plain = unescaped(path);
            struct stat there {};
            if (plain == path || ::stat(plain.c_str(), &there) != 0) throw;
            path = plain;
            bytes = readRegularFile(path, MaxIncludedFileBytes, &st);
        }
        if (loadRecord)
            loadRecord->files.push_back({path, st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                                         static_cast<std::uint64_t>(st.st_size)});
    } catch (const Error& e) {
        refuse(e.message());
        return nullptr;
    } catch (const std::bad_alloc&) {
        refuse("Out of memory");
        return nullptr;
    }
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
    xmlParserInputBufferPtr buffer = xmlParserInputBufferCreateMem(
        bytes.data(), static_cast<int>(bytes.size()), XML_CHAR_ENCODING_NONE);
    if (!buffer) return nullptr;
    xmlParserInputPtr input = xmlNewIOInputStream(ctxt, buffer, XML_CHAR_ENCODING_NONE);
    if (!input) {
        xmlFreeParserInputBuffer(buffer);
        return nullptr;
    }
    // Its name is the base of the file's own relative references and of the engine's messages.
    input->filename =
        reinterpret_cast<char*>(xmlCanonicPath(reinterpret_cast<const xmlChar*>(url)));
    if (ctxt && !ctxt->directory) ctxt->directory = xmlParserGetDirectory(url);
    return input;
}

void installCheckedLoader() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(&checkedLoader);
    });
}

// Installed before main, while the program has one thread: a stylesheet's imports go through it
// as well, and the engine's setting is not meant to change under running parses.
const struct LoaderSetUp {
    LoaderSetUp() noexcept { installCheckedLoader(); }
} loaderSetUp;

// A compiled schema, or why there is none, with every file its compilation read.
struct CompiledSchema {
    std::unique_ptr<xmlSchema, FreeSchema> schema;
    std::string reason;
    std::vector<LoadedFile> files;
    // False when the loader refused a file (or found none): the outcome may change without any
    // read file changing, so it is compiled again next time.
    bool keep = true;
};

std::shared_ptr<const CompiledSchema> compile(const std::string& path) {
    auto compiled = std::make_shared<CompiledSchema>();
    LoadRecord record;
    LoadRecord* const outer = loadRecord;
    loadRecord = &record;
    struct Restore {
        LoadRecord* outer;
        ~Restore() { loadRecord = outer; }
    } restore{outer};
    IssueCollector errors;
    std::unique_ptr<xmlSchemaParserCtxt, FreeSchemaParserCtxt> parser(
        xmlSchemaNewParserCtxt(path.c_str()));
    if (parser) {
        xmlSchemaSetParserStructuredErrors(parser.get(), &IssueCollector::onError, &errors);
        compiled->schema.reset(xmlSchemaParse(parser.get()));
    }
    compiled->files = std::move(record.files);
    compiled->keep = record.refused.empty() && !compiled->files.empty();
    if (!compiled->schema) {
        if (!record.refused.empty()) {
            compiled->reason = record.refused;
        } else if (errors.issues.empty()) {
            compiled->reason = "the schema could not be compiled";
        } else {
            const ValidationIssue& first = errors.issues.front();
            compiled->reason = first.message;
            if (!errors.firstFile.empty() && first.line > 0) {
                compiled->reason +=
                    fmt(" (%s, line %d)",
                        std::filesystem::path(errors.firstFile).filename().string(), first.line);
            }
        }
    }
    return compiled;
}

// Whether every file stands as it did when it was read.
bool unchanged(const std::vector<LoadedFile>& files) {
    for (const LoadedFile& f : files) {
        struct stat st {};
        if (::stat(f.path.c_str(), &st) != 0 || st.st_mtim.tv_sec != f.modifiedSeconds ||
            st.st_mtim.tv_nsec != f.modifiedNanoseconds ||
            static_cast<std::uint64_t>(st.st_size) != f.size)
            return false;
    }
    return true;
}

// Never destroyed: a check that a caller gave up waiting for may still run while the program
// ends, and must not find the cache gone.
struct SchemaCache {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const CompiledSchema>> schemas;
};
SchemaCache& schemaCache() {
    static auto* cache = new SchemaCache;
    return *cache;
}

// The schema for a path, compiled once and kept while none of the files it read changes. The
// cache's lock is held only to look up and to store: a compilation runs outside it, so a slow
// or refused schema on one thread never holds up another.
std::shared_ptr<const CompiledSchema> schemaFor(const std::string& path, std::string& missing) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        missing = cannotOpenMessage(path, errno);
        return nullptr;
    }
    std::shared_ptr<const CompiledSchema> kept;
    SchemaCache& cache = schemaCache();
    {
        std::lock_guard lock(cache.mutex);
        const auto found = cache.schemas.find(path);
        if (found != cache.schemas.end()) kept = found->second;
    }
    if (kept && kept->keep && unchanged(kept->files)) return kept;
    std::shared_ptr<const CompiledSchema> compiled = compile(path);
    std::lock_guard lock(cache.mutex);
    cache.schemas.insert_or_assign(path, compiled);
    return compiled;
}

ValidationResult unavailable(std::string reason) {
    ValidationResult result;
    result.available = false;
    result.reason = std::move(reason);
    return result;
}

}  // namespace

std::vector<LoadedFile> schemaFiles(const std::string& schemaPath) {
    installCheckedLoader();
    std::string missing;
    const std::shared_ptr<const CompiledSchema> compiled = schemaFor(schemaPath, missing);
    return compiled ? compiled->files : std::vector<LoadedFile>{};
}

ValidationResult validateDocument(const xmlDoc* document, const std::string& schemaPath) {
    installCheckedLoader();
    std::string missing;
    const std::shared_ptr<const CompiledSchema> compiled = schemaFor(schemaPath, missing);
    if (!compiled) return unavailable(missing);
    if (!compiled->schema) return unavailable(compiled->reason);

    IssueCollector errors;
    std::unique_ptr<xmlSchemaValidCtxt, FreeSchemaValidCtxt> validator(
        xmlSchemaNewValidCtxt(compiled->schema.get()));
    if (!validator) return unavailable("Out of memory");
    xmlSchemaSetValidStructuredErrors(validator.get(), &IssueCollector::onError, &errors);
    const int outcome = xmlSchemaValidateDoc(validator.get(), const_cast<xmlDoc*>(document));

    ValidationResult result;
    if (outcome < 0 && errors.count == 0) return unavailable("the validator failed internally");
    result.issues = std::move(errors.issues);
    result.issueCount = errors.count;
    // A document the validator rejects without saying why still counts as invalid.
    if (outcome > 0 && result.issueCount == 0) {
        result.issueCount = 1;
        result.issues.push_back({0, "The document is not valid"});
    }
    return result;
}

ValidationResult validateText(std::string_view text, const std::string& schemaPath) {
    DocPtr document;
    try {
        document = parseText(text);
    } catch (const Error& e) {
        // The parse message reads: reason, CR LF, "Line: N", CR LF, source text.
        const std::string message = e.message();
        ValidationResult result;
        ValidationIssue issue;
        issue.message = message.substr(0, message.find("\r\n"));
        const std::size_t at = message.find("\r\nLine: ");
        if (at != std::string::npos) {
            const char* digits = message.c_str() + at + 8;
            int line = 0;
            const auto [end, error] =
                std::from_chars(digits, message.c_str() + message.size(), line);
            if (error == std::errc() && end != digits) issue.line = line;
        }
        result.issues.push_back(std::move(issue));
        result.issueCount = 1;
        return result;
    }
    return validateDocument(document.get(), schemaPath);
}

std::string summary(const ValidationResult& result) {
    if (!result.available) return "validation unavailable";
    if (result.issueCount == 0) return "valid";
    if (result.issueCount == 1) return "1 error";
    return fmt("%d errors", static_cast<std::int64_t>(result.issueCount));
}

std::string details(const ValidationResult& result) {
    if (!result.available) return "validation unavailable: " + result.reason;
    std::string out;
    for (const ValidationIssue& issue : result.issues) {
        if (!out.empty()) out += '\n';
        out += issue.line > 0 ? fmt("Line %d: %s", issue.line, issue.message) : issue.message;
    }
    if (result.issueCount > result.issues.size())
        out += fmt("\n… and %d more",
                   static_cast<std::int64_t>(result.issueCount - result.issues.size()));
    return out;
}

}  // namespace qpt::xml
