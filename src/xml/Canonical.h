#pragma once

#include <string>
#include <string_view>

namespace qpt::xml {

// The canonical form (C14N 1.0, comments left out) of the document in the text, read with text
// nodes that hold only white space between elements dropped, so that an indented file and the
// same document written on one line compare equal. Raises the parse error for text that is not
// well-formed.
std::string canonicalForm(std::string_view text);

// Whether text (UTF-8, as parseText reads it) is a well-formed document, or empty. Reads it once
// without building a tree, for callers that only need the answer to that question; parseText
// gives the reason when it is not.
bool isWellFormedText(std::string_view text);

}  // namespace qpt::xml
