#pragma once

#include <functional>
#include <string>

#include "core/Error.h"

namespace qpt::test {

// The message of the error that call raises, or `none` when it raises nothing.
inline std::string errorOf(const std::function<void()>& call,
                           const std::string& none = "<no error>") {
    try {
        call();
    } catch (const qpt::Error& e) {
        return e.message();
    }
    return none;
}

}  // namespace qpt::test
