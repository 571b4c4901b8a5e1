#pragma once

// What the exchange view shows of one direction of a call: the head as it went or came, the
// envelope indented, and the document it carries (the request in ARequest, the answer in the
// result) unescaped and indented, so that a person can read them.

#include <cstddef>
#include <string>
#include <string_view>

namespace qpt::response {

// Envelopes up to this size are indented; a larger one is shown by its first part as it came,
// so that opening the view never stalls the window.
inline constexpr std::size_t ExchangeIndentedUpTo = std::size_t{4} << 20;

// Indents an XML text two blanks a level; text that is not well-formed comes back unchanged.
std::string indentedXml(std::string_view xml);

// The document an envelope carries: the text of the first element inside the operation element
// of the Body (ARequest, or the result). Empty when there is none (a fault, say) or the envelope
// is not well-formed.
std::string carriedDocument(std::string_view envelope);

// One direction as the view shows it. head: the request or status line with the header lines
// (left out when empty: a call recorded before heads were kept). document names the carried
// document ("Request document", "Answer document").
std::string exchangeText(std::string_view head, std::string_view envelope,
                         std::string_view documentCaption);

}  // namespace qpt::response
