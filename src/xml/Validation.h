#pragma once

// Checking a document against an XML Schema with the engine's strict schema validator.
//
// The schema model of the tool reads more than strict XSD accepts, so a schema that loads as
// request pages may still be one the validator cannot compile: that is reported as
// "validation unavailable: <reason>", never as a failure of the caller.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xml/Handles.h"

namespace qpt::xml {

struct ValidationIssue {
    int line = 0;  // 0 when the validator names no line
    std::string message;
};

struct ValidationResult {
    // False when the schema could not be compiled; reason then says why.
    bool available = true;
    std::string reason;
    // The first issues, in document order, and how many there were in all.
    std::vector<ValidationIssue> issues;
    std::size_t issueCount = 0;

    bool valid() const { return available && issueCount == 0; }
};

// How many issues a result keeps; the count goes on beyond them.
inline constexpr std::size_t MaxKeptIssues = 20;

// A file the engine read for a schema (the schema itself, an include, an import), as it stood.
struct LoadedFile {
    std::string path;
    long long modifiedSeconds = 0;
    long long modifiedNanoseconds = 0;
    std::uint64_t size = 0;
};

// The largest file a schema may pull in. Only regular files are read, opened without waiting:
// an include of a named pipe, a device or /dev/stdin is refused at once, naming the file and why.
inline constexpr std::uint64_t MaxIncludedFileBytes = std::uint64_t{64} << 20;

// Validates a document against the schema file. The compiled schema is kept per path and
// reused while every file its compilation read (the schema, its includes and imports) keeps its
// modification time and size. Includes and imports are resolved relative to the schema file;
// nothing is fetched from the network.
// Thread-safe, and meant to be called off the window's thread: documents may be validated
// against the same or other schemas on several threads at once, and no thread waits for another
// one's compilation. A validation already running cannot be interrupted; a caller with a
// deadline leaves it to end on its own thread (validation reads only the document it was given).
ValidationResult validateDocument(const xmlDoc* document, const std::string& schemaPath);

// The files the compiled schema for this path was read from (compiling it when needed); empty
// when the schema file is missing.
std::vector<LoadedFile> schemaFiles(const std::string& schemaPath);

// Parses the text (UTF-8, as the tool holds every document) and validates it. Text that is not
// well-formed gives one issue: the parser's reason at its line.
ValidationResult validateText(std::string_view text, const std::string& schemaPath);

// "valid", "1 error", "N errors" or "validation unavailable".
std::string summary(const ValidationResult& result);
// One line per kept issue, "Line N: message", or "validation unavailable: <reason>".
std::string details(const ValidationResult& result);

}  // namespace qpt::xml
