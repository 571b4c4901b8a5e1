#pragma once

#include <string_view>

namespace qpt::request {

// What the window does with one local file dropped on it.
enum class DroppedFileUse { Ignore, LoadSchema, OpenRequest };

// A schema (".xsd", in any letter case) loads as "Schema ..." wherever on the window it lands;
// a request (".xml") opens into "Poljubno" only when dropped on that page while it is shown.
// Only the file name's last suffix counts: "orders.xsd.bak" is neither.
DroppedFileUse useOfDroppedFile(std::string_view path, bool onCustomPage);

}  // namespace qpt::request
