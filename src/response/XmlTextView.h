#pragma once

// A light page for a large "tmp.xml": the browser's XML tree viewer takes seconds and gigabytes
// for a few megabytes of XML, while the same text as a plain page shows at once. The page is
// the file's text, one tag to a line and indented by depth, escaped, inside <pre>; it is written
// while the file is read, in pieces, so its memory does not grow with the file.

#include <cstddef>
#include <string>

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

// Writes the page for the XML file at xmlPath into viewPath. Raises "Cannot open file ..." or
// "Cannot create file ..." with the system's reason.
void writeXmlTextView(const std::string& xmlPath, const std::string& viewPath);

}  // namespace qpt::response
