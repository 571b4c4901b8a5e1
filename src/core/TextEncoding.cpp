#include "core/TextEncoding.h"

// iconv is the system's conversion between character encodings; it lives only here.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "core/Error.h"
#include "core/Text.h"

namespace qpt {

namespace {

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

bool isXmlBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upperAscii(c);
    return out;
}

// An encoding name as XML allows it: a letter, then letters, digits, ".", "_" and "-". Anything
// else is refused rather than handed to the converter, whose names may carry options after "//"
// that drop or replace what they cannot convert.
bool isEncodingName(std::string_view name) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool other = (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!(letter || (i > 0 && other))) return false;
    }
    return true;
}

bool isUtf8Name(std::string_view name) {
    const std::string u = upper(name);
    return u == "UTF-8" || u == "UTF8";
}

// The UTF-16 and UTF-32 names without their byte order: "UTF-16", "UTF-32"; empty for others.
std::string wideFamily(std::string_view name) {
    const std::string u = upper(name);
    for (const char* family : {"UTF-16", "UTF-32"}) {
        std::string f = family;
        if (u == f || u == f + "LE" || u == f + "BE") return f;
    }
    return {};
}

}  // namespace

std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b = byte(at);
    if (b < 0x80) return 1;
    std::size_t length;
    std::uint32_t min;
    std::uint32_t cp;
    if ((b & 0xE0) == 0xC0) {
        length = 2, min = 0x80, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, min = 0x800, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, cp = b & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(at + i) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

namespace {

// Offset of the first byte that does not begin a valid UTF-8 sequence; nullopt when all do.
std::optional<std::size_t> firstInvalidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = utf8SequenceLength(text, at);
        if (n == 0) return at;
        at += n;
    }
    return std::nullopt;
}

std::string hexByte(unsigned char b) {
    return printed("0x%02X", b);
}

[[noreturn]] void raiseUnreadable(std::string_view bytes, std::size_t offset,
                                  std::string_view encoding) {
    raise("The byte %s at offset %d cannot be read as %s",
          hexByte(static_cast<unsigned char>(bytes[offset])), static_cast<long long>(offset),
          std::string(encoding));
}

[[noreturn]] void raiseUnknown(std::string_view encoding) {
    raise("The encoding \"%s\" named in the XML declaration is not known", std::string(encoding));
}

class Converter {
public:
    Converter(const std::string& to, const std::string& from)
        : cd_(::iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        if (ok()) ::iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    // iconv_open reports a failure as the handle (iconv_t)-1.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of input; on a sequence that cannot be converted, gives its offset in input.
    std::optional<std::size_t> convert(std::string_view input, std::string& output) {
        output.assign(input.size() * 2 + 16, '\0');
        char* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        std::size_t written = 0;
        // A null input ends the text, bringing a stateful encoding back to its initial state.
        bool ended = false;
        while (!ended) {
            char* out = output.data() + written;
            std::size_t outLeft = output.size() - written;
            const bool last = inLeft == 0;
            const std::size_t r = last ? ::iconv(cd_, nullptr, nullptr, &out, &outLeft)
                                       : ::iconv(cd_, &in, &inLeft, &out, &outLeft);
            written = output.size() - outLeft;
            if (r != static_cast<std::size_t>(-1)) {
                ended = last;
            } else if (errno == E2BIG) {
                output.resize(output.size() * 2);
            } else {
                // EILSEQ: a sequence that has no character; EINVAL: one cut off by the end.
                output.resize(written);
                return static_cast<std::size_t>(in - input.data());
            }
        }
        output.resize(written);
        return std::nullopt;
    }

private:
    iconv_t cd_;
};

// The encoding that the first bytes of a file announce without a declaration to read: a
// byte-order mark or the pattern of "<?" in a wide encoding. Empty for ASCII-compatible bytes.
std::string sniffedForm(std::string_view b) {
    const auto starts = [&](std::string_view prefix) { return b.starts_with(prefix); };
    using namespace std::string_view_literals;
    if (starts("\xFF\xFE\x00\x00"sv) || starts("<\x00\x00\x00"sv)) return "UTF-32LE";
    if (starts("\x00\x00\xFE\xFF"sv) || starts("\x00\x00\x00<"sv)) return "UTF-32BE";
    if (starts("\xFF\xFE"sv) || starts("<\x00?\x00"sv)) return "UTF-16LE";
    if (starts("\xFE\xFF"sv) || starts("\x00<\x00?"sv)) return "UTF-16BE";
    return {};
}

}  // namespace

std::string declaredEncoding(std::string_view text) {
    if (text.starts_with(Utf8Bom)) text.remove_prefix(Utf8Bom.size());
    if (text.size() < 6 || !text.starts_with("<?xml") || !isXmlBlank(text[5])) return {};
    const std::size_t end = text.find("?>");
    const std::string_view declaration = text.substr(0, end);
    for (std::size_t at = declaration.find("encoding"); at != std::string_view::npos;
         at = declaration.find("encoding", at + 1)) {
        if (!isXmlBlank(declaration[at - 1])) continue;
        std::size_t i = at + 8;
        while (i < declaration.size() && isXmlBlank(declaration[i])) ++i;
        if (i >= declaration.size() || declaration[i] != '=') continue;
        ++i;
        while (i < declaration.size() && isXmlBlank(declaration[i])) ++i;
        if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) continue;
        const std::size_t close = declaration.find(declaration[i], i + 1);
        if (close == std::string_view::npos) return {};
        return std::string(declaration.substr(i + 1, close - i - 1));
    }
    return {};
}

DecodedText decodeXmlText(std::string_view bytes) {
    DecodedText result;
    const std::string sniffed = sniffedForm(bytes);
    if (!sniffed.empty()) {
        Converter toUtf8("UTF-8", sniffed);
        if (!toUtf8.ok()) raiseUnknown(sniffed);
        if (auto bad = toUtf8.convert(bytes, result.text)) raiseUnreadable(bytes, *bad, sniffed);
        result.encoding = {declaredEncoding(result.text), sniffed};
        return result;
    }

    // A UTF-8 byte-order mark outranks the declaration, as it does for XML parsers.
    const std::string declared =
        bytes.starts_with(Utf8Bom) ? std::string() : declaredEncoding(bytes);
    if (declared.empty() || isUtf8Name(declared)) {
        if (auto bad = firstInvalidUtf8(bytes)) raiseUnreadable(bytes, *bad, "UTF-8");
        result.text = std::string(bytes);
        result.encoding = {declaredEncoding(bytes), {}};
        return result;
    }
    if (!isEncodingName(declared)) raiseUnknown(declared);
    const std::string form = upper(declared);
    Converter toUtf8("UTF-8", form);
    if (!toUtf8.ok()) raiseUnknown(declared);
    if (auto bad = toUtf8.convert(bytes, result.text)) raiseUnreadable(bytes, *bad, declared);
    result.encoding = {declared, form};
    return result;
}

std::string textOfStoredBytes(std::string_view bytes) {
    if (!firstInvalidUtf8(bytes)) return std::string(bytes);
    return decodeXmlText(bytes).text;
}

std::string encodeXmlText(std::string_view text, const TextFileEncoding& openedAs) {
    const std::string declared = declaredEncoding(text);
    std::string form;
    if (upper(declared) == upper(openedAs.declared)) {
        form = openedAs.form;
    } else if (!declared.empty() && !isUtf8Name(declared)) {
        if (!isEncodingName(declared)) raiseUnknown(declared);
        // A wide encoding named without its byte order is written in the order of the machines
        // such files mostly come from.
        form = upper(declared);
        if (form == wideFamily(form)) form += "LE";
    }
    if (form.empty()) return std::string(text);

    Converter fromUtf8(form, "UTF-8");
    if (!fromUtf8.ok()) raiseUnknown(declared.empty() ? form : declared);
    std::string bytes;
    if (auto bad = fromUtf8.convert(text, bytes)) {
        const std::size_t at = *bad;
        const std::size_t length = std::max<std::size_t>(utf8SequenceLength(text, at), 1);
        std::size_t line = 1;
        for (std::size_t i = 0; i < at; ++i)
            if (text[i] == '\n') ++line;
        raise("The character \"%s\" on line %d cannot be written as %s",
              std::string(text.substr(at, length)), static_cast<long long>(line),
              declared.empty() ? form : declared);
    }
    return bytes;
}

}  // namespace qpt
