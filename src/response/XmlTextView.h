#pragma once

// A light page for a large "tmp.xml": the browser's XML tree viewer takes seconds and gigabytes
// for a few megabytes of XML, while the same text as a plain page shows at once. The page is
// the document's text in UTF-8 (whatever encoding "tmp.xml" is written in), one tag to a line
// and indented by depth, escaped, inside <pre> blocks that the browser lays out only while they
// are on screen; it is written while the document is serialised, in pieces, so its memory does
// not grow with the document.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "xml/Handles.h"

namespace qpt::response {

// Files up to this size are shown by the browser's own XML viewer.
inline constexpr std::size_t XmlTreeViewLimit = std::size_t{1} << 20;

// The page's colours, light or dark as the desktop prefers.
inline constexpr const char* XmlTextViewStyle =
    "<meta name=\"color-scheme\" content=\"light dark\">"
    "<style>body { color: #1d2430; background: #ffffff; }"
    "@media (prefers-color-scheme: dark) { body { color: #e3e8ef; background: #1b1f24; } }"
    "</style>";

// The page's file name beside "tmp.xml".
inline constexpr const char* XmlTextViewName = "tmp.xml.html";

// Indentation stops growing at this depth, so that deep nesting cannot multiply the page.
inline constexpr int MaxIndentDepth = 32;

// The most a page may hold for a "tmp.xml" of the given size: eight times it, and one MiB.
std::uint64_t textViewBound(std::uint64_t xmlFileBytes);

// The page written beside another writer of the same text: fed the document's UTF-8 text piece by
// piece as it is serialised, and put in place once the size of "tmp.xml" is known. Until then it
// lives under another name beside viewPath, which is removed when the writer goes unfinished.
class XmlTextViewWriter {
public:
    // Raises "Cannot create file ..." naming viewPath with the system's reason. While the size
    // of "tmp.xml" is unknown, a page that outgrows pageGuard of the text fed so far stops
    // growing and becomes the short page.
    XmlTextViewWriter(std::string xmlPath, std::string viewPath);
    ~XmlTextViewWriter();
    XmlTextViewWriter(const XmlTextViewWriter&) = delete;
    XmlTextViewWriter& operator=(const XmlTextViewWriter&) = delete;

    void feed(const char* data, std::size_t size);
    // Puts the page in place for a "tmp.xml" of xmlFileBytes: the laid-out page when it stays
    // within textViewBound of that size, the short page otherwise.
    void finish(std::uint64_t xmlFileBytes);

    // The most the page may grow to for a text of the given size, while the size of "tmp.xml"
    // is not known yet: no prefix of a well-formed text lays out into more than this (a line
    // break and a character at the deepest indentation are 66 bytes for 2), so it only keeps
    // the disk from filling when something is wrong.
    static std::uint64_t pageGuard(std::uint64_t textBytes);

private:
    // Knows the size of "tmp.xml" before it feeds the text, and so bounds the page exactly.
    friend void writeXmlTextView(const xmlDoc* document, const std::string& xmlPath,
                                 const std::string& viewPath);
    struct State;
    std::unique_ptr<State> state_;
};

// Writes the page for the document, which is saved at xmlPath, into viewPath. The page is
// written under another name and renamed into place once whole, so viewPath never holds a part
// of one. When the page would outgrow textViewBound of the file's size, viewPath gets a short
// page instead, saying the answer is too large to lay out and where "tmp.xml" is. Inside a
// CancelScope whose token is cancelled it stops with CancelledError and leaves viewPath as it
// was. Raises "Cannot create file ..." with the system's reason.
void writeXmlTextView(const xmlDoc* document, const std::string& xmlPath,
                      const std::string& viewPath);

}  // namespace qpt::response
