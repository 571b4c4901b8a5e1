#pragma once

#include <string>
#include <string_view>

namespace qpt {

// Reads a whole file as bytes. A file that cannot be opened or read raises
// "Cannot open file "%s". %s" with the path and the system's reason.
std::string readFileBytes(const std::string& path);

// Creates the file (emptying an existing one) and writes exactly these bytes. A file that cannot
// be created or written raises "Cannot create file "%s". %s" with the path and the system's
// reason.
void writeFileBytes(const std::string& path, std::string_view bytes);

// Every line break (CR, LF or CR LF) becomes CR LF.
std::string withCrLfLineBreaks(std::string_view text);

}  // namespace qpt
