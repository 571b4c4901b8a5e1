#pragma once

// Saving the answer document as "tmp.xml": one streamed pass writes the file and, beside it, the
// light page of a large answer, and the file appears by a rename only once whole. The save keeps
// the file it wrote open, so that the history can take the very same bytes by a link even after a
// later call has put another "tmp.xml" in its place.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/UniqueFd.h"
#include "xml/Handles.h"

namespace qpt::response {

// A file the cycle wrote, held open for reading. Its name may since name another file; these bytes
// are never rewritten.
struct WrittenFile {
    UniqueFd fd;
    std::uint64_t bytes = 0;
};

struct SavedAnswer {
    // What the XML pane shows: "tmp.xml", or its light page for a large answer.
    std::string shownPath;
    // "tmp.xml" as written, when its bytes are exactly the answer's text; null otherwise (the
    // engine's serialisation differs from the text as received, or is in another encoding).
    std::shared_ptr<const WrittenFile> sameAsText;
};

// Saves the document as outputDir + "tmp.xml" in its declared encoding (UTF-8 when it declares
// none) and, when the file is larger than XmlTreeViewLimit, writes its light page
// (XmlTextViewName) from the same pass. Each file is written under another name and renamed into
// place once whole; a failure or a cancel (CancelledError inside a cancelled CancelScope) leaves
// both names as they were. answerText is the text the document was parsed from, compared with
// what is written. Raises the engine's description of a failure naming "tmp.xml", and "Cannot
// create file ..." naming the page.
SavedAnswer saveAnswerFiles(const xmlDoc* document, std::string_view answerText,
                            const std::string& outputDir);

// Writes bytes into a file of their own that has no name, on dir's file system (where the file
// system cannot make a nameless file, a named one that is removed at once): nothing is left
// behind once the last holder lets it go, and placeWrittenFile can still link it where it can.
// Raises "Cannot create file ..." naming dir.
std::shared_ptr<const WrittenFile> writeUnnamedFile(const std::string& dir, std::string_view bytes);

// The whole of a written file. Raises "Cannot read file ..." naming what.
std::string readWrittenFile(const WrittenFile& file, const std::string& what);

// A text kept in memory or in a written file, whichever its keeper left it in.
struct KeptText {
    std::shared_ptr<const std::string> text;
    std::shared_ptr<const WrittenFile> file;

    explicit operator bool() const { return text || file; }
    // The whole text, read from the file when it is kept there.
    std::string read() const;
};

// Puts the bytes of a written file at path, by a hard link where the file system allows and by a
// copy otherwise; path must not exist yet. Raises "Cannot create file ..." naming path.
void placeWrittenFile(const WrittenFile& file, const std::string& path);

}  // namespace qpt::response
