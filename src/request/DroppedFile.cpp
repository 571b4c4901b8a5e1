#include "request/DroppedFile.h"

#include "core/Text.h"

namespace qpt::request {

namespace {

// The text after the last "." of the file name; empty when the name has none.
std::string_view suffixOf(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

}  // namespace

DroppedFileUse useOfDroppedFile(std::string_view path, bool onCustomPage) {
    const std::string_view suffix = suffixOf(path);
    if (equalsIgnoringCase(suffix, "xsd")) return DroppedFileUse::LoadSchema;
    if (onCustomPage && equalsIgnoringCase(suffix, "xml")) return DroppedFileUse::OpenRequest;
    return DroppedFileUse::Ignore;
}

}  // namespace qpt::request
