/*
 * Builds the messages for files that cannot be used and throws them as Error, taking the errno
 * value as a parameter so that callers can save it before other calls change it.
 */
#include "core/FileError.h"

#include <system_error>

#include "core/Error.h"

namespace qpt {

std::string systemReason(int error) {
    return std::generic_category().message(error);
}

std::string cannotOpenMessage(const std::string& path, int error) {
    return cannotOpenMessage(path, systemReason(error));
}

std::string cannotOpenMessage(const std::string& path, std::string_view reason) {
    // The path goes in as an argument, not as part of the format, so a "%" in a file name is shown
    // unchanged.
    return fmt("Cannot open file \"%s\". %s", path, std::string(reason));
}

std::string cannotCreateMessage(const std::string& path, std::string_view reason) {
    return fmt("Cannot create file \"%s\". %s", path, std::string(reason));
}

void raiseCannotOpen(const std::string& path, int error) {
    throw Error(cannotOpenMessage(path, error));
}

void raiseCannotCreate(const std::string& path, int error) {
    throw Error(cannotCreateMessage(path, systemReason(error)));
}

void raiseCannotRead(const std::string& path, int error) {
    raise("Cannot read file \"%s\". %s", path, systemReason(error));
}

void raiseCannotWrite(const std::string& path, int error) {
    raise("Cannot write file \"%s\". %s", path, systemReason(error));
}

}  // namespace qpt
