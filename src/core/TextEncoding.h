#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qpt {

// How the bytes of an XML text file became the tool's text (UTF-8), so that saving the text
// again can give back the same bytes.
struct TextFileEncoding {
    // The encoding named by the file's XML declaration; empty when it names none.
    std::string declared;
    // The exact form the bytes were read in ("UTF-16BE", "WINDOWS-1250", ...); empty for UTF-8.
    std::string form;
};

struct DecodedText {
    std::string text;  // UTF-8
    TextFileEncoding encoding;
};

// The length of the valid UTF-8 sequence that starts at text[at]; 0 when the bytes there are
// not one (a stray or missing continuation byte, an overlong form, a surrogate, a value past
// U+10FFFF, a sequence cut off by the end of text).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

// The encoding named by the XML declaration at the start of text (after a byte-order mark); empty
// when there is no declaration or it names no encoding.
std::string declaredEncoding(std::string_view text);

// Reads an XML text file's bytes as characters: by its byte-order mark, else in the encoding its
// XML declaration names, else as UTF-8. Nothing is ever replaced: bytes that cannot be read in
// that encoding raise an Error whose message names the first such byte and its offset, and an
// encoding the system does not know raises one that names it. A byte-order mark stays in the
// text, so that it is written back.
DecodedText decodeXmlText(std::string_view bytes);

// The characters of text kept as bytes (a stored value): this tool keeps UTF-8, while an earlier
// build kept the bytes of its system's 8-bit code page, which the text's XML declaration names.
// Valid UTF-8 is taken as it is; other bytes are read as decodeXmlText reads a file, and raise
// what it raises when they cannot be read so. Nothing is replaced.
std::string textOfStoredBytes(std::string_view bytes);

// The bytes of text in the encoding its XML declaration names (UTF-8 when it names none). When the
// declaration still names the encoding the text was opened with, the text is written in the form
// it was read in, so that a file that only passes through comes back byte for byte. A character
// that encoding cannot hold, or an encoding the system does not know, raises an Error saying so;
// nothing is replaced.
std::string encodeXmlText(std::string_view text, const TextFileEncoding& openedAs = {});

}  // namespace qpt
