#pragma once

#include <string>

namespace qpt::test {

// Text escaped as XML character data, for building expected envelopes and answers by hand.
inline std::string escapeXml(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

}  // namespace qpt::test
