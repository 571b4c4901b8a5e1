#include "xml/Validation.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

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
            issues.push_back({error.line, trimmedMessage(error.message)});
    }

    xmlStructuredErrorFunc prevStructured_;
    void* prevStructuredCtx_;
};

// The schema compiler reads includes and imports through the engine's entity loader, with
// options of its own. The loader is therefore narrowed once for the whole program: local files
// load as before, every address with another scheme is refused. Nothing else of the tool reads
// from the network, so no other reader loses anything by it.
xmlExternalEntityLoader previousLoader = nullptr;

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

// The address the loader last refused on this thread, so that a compilation that fails for it
// can say why.
thread_local std::string refusedAddress;

xmlParserInputPtr localOnlyLoader(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
    if (hasNonFileScheme(url)) {
        refusedAddress = url;
        return nullptr;
    }
    return previousLoader ? previousLoader(url, id, ctxt) : nullptr;
}

void installLocalOnlyLoader() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        previousLoader = xmlGetExternalEntityLoader();
        xmlSetExternalEntityLoader(&localOnlyLoader);
    });
}

// A compiled schema, or why there is none.
struct CompiledSchema {
    std::unique_ptr<xmlSchema, FreeSchema> schema;
    std::string reason;
};

std::shared_ptr<const CompiledSchema> compile(const std::string& path) {
    auto compiled = std::make_shared<CompiledSchema>();
    refusedAddress.clear();
    IssueCollector errors;
    std::unique_ptr<xmlSchemaParserCtxt, FreeSchemaParserCtxt> parser(
        xmlSchemaNewParserCtxt(path.c_str()));
    if (parser) {
        xmlSchemaSetParserStructuredErrors(parser.get(), &IssueCollector::onError, &errors);
        compiled->schema.reset(xmlSchemaParse(parser.get()));
    }
    if (!compiled->schema) {
        if (!refusedAddress.empty()) {
            compiled->reason = fmt("%s is not read: the network is not used", refusedAddress);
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

struct CacheEntry {
    std::filesystem::file_time_type modified;
    std::uintmax_t size = 0;
    std::shared_ptr<const CompiledSchema> compiled;
};

// The schema for a path, compiled once and kept while the file stays unchanged.
std::shared_ptr<const CompiledSchema> schemaFor(const std::string& path, std::string& missing) {
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(path, error);
    const auto size = error ? 0 : std::filesystem::file_size(path, error);
    if (error) {
        missing = cannotOpenMessage(path, error.value());
        return nullptr;
    }

    static std::mutex mutex;
    static std::map<std::string, CacheEntry> cache;
    // Held while compiling: callers on other threads wait for the one compilation instead of
    // each compiling the same file.
    std::lock_guard lock(mutex);
    auto found = cache.find(path);
    if (found != cache.end() && found->second.modified == modified && found->second.size == size)
        return found->second.compiled;
    CacheEntry entry{modified, size, compile(path)};
    auto compiled = entry.compiled;
    cache.insert_or_assign(path, std::move(entry));
    return compiled;
}

ValidationResult unavailable(std::string reason) {
    ValidationResult result;
    result.available = false;
    result.reason = std::move(reason);
    return result;
}

}  // namespace

ValidationResult validateDocument(const xmlDoc* document, const std::string& schemaPath) {
    installLocalOnlyLoader();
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
