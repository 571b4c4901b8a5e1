#pragma once

#include <string>
#include <string_view>

namespace qpt {

// The messages of a file that cannot be used, with the system's reason for an errno value:
// "Cannot open file "%s". %s" and its siblings for creating, reading and writing.
std::string cannotOpenMessage(const std::string& path, int error);
// The same messages with a reason of their own (a size limit, an encoding, a refused location).
std::string cannotOpenMessage(const std::string& path, std::string_view reason);
std::string cannotCreateMessage(const std::string& path, std::string_view reason);

[[noreturn]] void raiseCannotOpen(const std::string& path, int error);
[[noreturn]] void raiseCannotCreate(const std::string& path, int error);
[[noreturn]] void raiseCannotRead(const std::string& path, int error);
[[noreturn]] void raiseCannotWrite(const std::string& path, int error);

// The system's reason for an errno value, in its own words ("No such file or directory").
std::string systemReason(int error);

}  // namespace qpt
