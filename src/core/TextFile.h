#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/TextEncoding.h"

namespace qpt {

// Reads a whole file as bytes. A file that cannot be opened or read raises
// "Cannot open file "%s". %s" with the path and the system's reason.
std::string readFileBytes(const std::string& path);

// Reads a whole file as bytes when it is a regular file of at most maxBytes: the file is opened
// without waiting (a named pipe cannot block it) and judged by what was opened, so a name swapped
// meanwhile changes nothing. Anything else (a device, a pipe, a directory, a larger file, one that
// grows past the bound while it is read) raises "Cannot open file "%s". %s" with the path and
// the reason ("Not a regular file", "The file is larger than N bytes", the system's reason).
// When given, *opened receives what the opened file's fstat said.
std::string readRegularFile(const std::string& path, std::uint64_t maxBytes,
                            struct stat* opened = nullptr);

// Creates the file (emptying an existing one) and writes exactly these bytes. A file that cannot
// be created or written raises "Cannot create file "%s". %s" with the path and the system's
// reason.
void writeFileBytes(const std::string& path, std::string_view bytes);

// Reads an XML text file as characters (decodeXmlText). A file that cannot be opened or read, or
// whose bytes cannot be read in its encoding, raises "Cannot open file "%s". %s" with the path and
// the reason.
DecodedText readXmlTextFile(const std::string& path);

// Writes text in the encoding its declaration names (encodeXmlText), exactly those bytes. When the
// text cannot be written in that encoding the file is left untouched; that and any failure to
// create or write the file raise "Cannot create file "%s". %s" with the path and the reason.
void writeXmlTextFile(const std::string& path, std::string_view text,
                      const TextFileEncoding& openedAs);

}  // namespace qpt
