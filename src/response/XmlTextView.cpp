#include "response/XmlTextView.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "core/Cancel.h"
#include "core/Error.h"
#include "core/FileError.h"
#include "core/UniqueFd.h"
#include "xml/Xml.h"

namespace qpt::response {

namespace {

// Raised inside the writing when the page would pass its bound; never leaves this file.
struct PageTooLarge {};

// The page's text goes into blocks of this many lines, each laid out by the browser only while
// it is on screen or searched (content-visibility: auto). Laid out whole, the page of a 10 MB
// answer took the browser about a gigabyte and tens of seconds before it showed; in blocks it
// shows within a second at a few tens of megabytes. Every line is PageLineHeight high, so a block
// not laid out yet keeps the place it will take and the scroll bar stays true.
constexpr std::uint64_t PageBlockLines = 1000;
constexpr int PageLineHeight = 16;
constexpr const char* PageBlockOpen = "<pre class=\"b\">";
constexpr const char* PageBlockBreak = "</pre><pre class=\"b\">";

// A file written in pieces, each piece counted against a bound.
class BoundedFile {
public:
    BoundedFile(std::string path, int fd, std::uint64_t bound)
        : path_(std::move(path)), fd_(fd), bound_(bound) {}

    void write(const char* data, std::size_t size) {
        written_ += size;
        if (written_ > bound_) throw PageTooLarge{};
        while (size > 0) {
            const ssize_t n = ::write(fd_.get(), data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                raiseCannotCreate(path_, errno);
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    void close() {
        if (!fd_.close()) raiseCannotCreate(path_, errno ? errno : EIO);
    }
    void setBound(std::uint64_t bound) { bound_ = bound; }
    std::uint64_t written() const { return written_; }

private:
    std::string path_;
    UniqueFd fd_;
    std::uint64_t bound_;
    std::uint64_t written_ = 0;
};

// Re-lays the text of a well-formed document: each tag starts a line, indented two blanks per
// level up to MaxIndentDepth; text between tags stays where it is. Fed in pieces of any size.
class Relayout {
public:
    explicit Relayout(BoundedFile& out) : out_(out) {}

    void feed(const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) put(data[i]);
        flush();
    }
    void finish() {
        emit("\n");
        flush();
    }

private:
    void put(char c) {
        if (inTag_) {
            tag_ += c;
            if (quote_) {
                if (c == quote_) quote_ = 0;
            } else if (c == '"' || c == '\'') {
                if (!special()) quote_ = c;
            } else if (c == '>' && tagEnds()) {
                endTag();
            }
            return;
        }
        if (c == '<') {
            inTag_ = true;
            // Assigned as one character: GCC 12 warns falsely (-Wrestrict) on a literal here.
            tag_.assign(1, '<');
            return;
        }
        if (c == '\n' || c == '\r') {
            // The document's own line breaks between tags would double the new ones.
            if (c == '\n') pendingBreak_ = true;
            return;
        }
        if (pendingBreak_) {
            pendingBreak_ = false;
            newline();
        }
        escaped(c);
        afterText_ = true;
    }

    // Comments, CDATA sections and processing instructions end only at their own closing mark.
    bool special() const {
        return tag_.rfind("<!--", 0) == 0 || tag_.rfind("<![CDATA[", 0) == 0 ||
               tag_.rfind("<?", 0) == 0;
    }
    bool tagEnds() const {
        if (tag_.rfind("<!--", 0) == 0) return tag_.size() >= 7 && tag_.ends_with("-->");
        if (tag_.rfind("<![CDATA[", 0) == 0) return tag_.ends_with("]]>");
        if (tag_.rfind("<?", 0) == 0) return tag_.ends_with("?>");
        return true;
    }

    void endTag() {
        inTag_ = false;
        pendingBreak_ = false;
        const bool closing = tag_.rfind("</", 0) == 0;
        const bool element = tag_.size() > 1 && tag_[1] != '!' && tag_[1] != '?';
        const bool selfClosing = tag_.ends_with("/>");
        if (closing && depth_ > 0) --depth_;
        // A closing tag right after its text stays on the text's line.
        if (!(closing && afterText_) && !first_) newline();
        first_ = false;
        for (char c : tag_) escaped(c);
        if (element && !closing && !selfClosing) ++depth_;
        afterText_ = false;
        tag_.clear();
    }

    void newline() {
        // A block's end breaks the line itself: a line break before it would copy as an empty
        // line.
        if (++lines_ % PageBlockLines == 0)
            emit(PageBlockBreak);
        else
            emit("\n");
        const std::size_t units = std::min<std::size_t>(depth_, MaxIndentDepth);
        buffer_.append(2 * units, ' ');
    }

    void escaped(char c) {
        switch (c) {
            case '&':
                emit("&amp;");
                break;
            case '<':
                emit("&lt;");
                break;
            case '>':
                emit("&gt;");
                break;
            default:
                buffer_.push_back(c);
        }
    }
    void emit(const char* s) { buffer_.append(s); }
    void flush() {
        out_.write(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

    BoundedFile& out_;
    std::string buffer_;
    std::string tag_;
    bool inTag_ = false;
    char quote_ = 0;
    bool pendingBreak_ = false;
    bool afterText_ = false;
    bool first_ = true;
    std::size_t depth_ = 0;
    std::uint64_t lines_ = 0;
};

std::string htmlEscaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string pageHead() {
    const std::string height = std::to_string(PageBlockLines * PageLineHeight);
    const std::string line = std::to_string(PageLineHeight);
    return std::string(
               "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>tmp.xml</title>") +
           XmlTextViewStyle + "<style>pre { margin: 0; font: 13px/" + line +
           "px monospace; } pre.b { content-visibility: auto; contain-intrinsic-size: auto 1px "
           "auto " +
           height + "px; }</style></head><body>";
}

std::string tooLargePage(const std::string& xmlPath) {
    return pageHead() +
           "<p>The answer is too large to lay out as a page.</p>"
           "<p>It is saved whole in <code>" +
           htmlEscaped(xmlPath) + "</code>.</p></body></html>\n";
}

// A fresh file beside the page, renamed over it once written whole.
struct TempFile {
    std::string path;
    int fd = -1;
    bool kept = false;
    ~TempFile() {
        if (!kept && !path.empty()) ::unlink(path.c_str());
    }
};

}  // namespace

std::uint64_t textViewBound(std::uint64_t xmlFileBytes) {
    constexpr std::uint64_t Mebibyte = std::uint64_t{1} << 20;
    return xmlFileBytes > (UINT64_MAX - Mebibyte) / 8 ? UINT64_MAX : 8 * xmlFileBytes + Mebibyte;
}

std::uint64_t XmlTextViewWriter::pageGuard(std::uint64_t textBytes) {
    constexpr std::uint64_t Mebibyte = std::uint64_t{1} << 20;
    constexpr std::uint64_t Factor = 40;
    return textBytes > (UINT64_MAX - Mebibyte) / Factor ? UINT64_MAX
                                                        : Factor * textBytes + Mebibyte;
}

struct XmlTextViewWriter::State {
    std::string xmlPath;
    std::string viewPath;
    TempFile temp;
    std::optional<BoundedFile> out;
    std::optional<Relayout> layout;
    // Set when the final bound is known before the text is fed (the page of a saved file).
    std::optional<std::uint64_t> knownBound;
    std::uint64_t fed = 0;
    bool tooLarge = false;
};

XmlTextViewWriter::XmlTextViewWriter(std::string xmlPath, std::string viewPath)
    : state_(std::make_unique<State>()) {
    State& st = *state_;
    st.xmlPath = std::move(xmlPath);
    st.viewPath = std::move(viewPath);
    std::string pattern = st.viewPath + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) raiseCannotCreate(st.viewPath, errno);
    st.temp.path = pattern;
    // The page is read by the browser like every other working file.
    ::fchmod(fd, 0644);
    st.out.emplace(st.temp.path, fd, pageGuard(0));
    st.layout.emplace(*st.out);
    const std::string head = pageHead();
    st.out->write(head.data(), head.size());
    st.out->write(PageBlockOpen, std::strlen(PageBlockOpen));
}

XmlTextViewWriter::~XmlTextViewWriter() = default;

void XmlTextViewWriter::feed(const char* data, std::size_t size) {
    State& st = *state_;
    if (st.tooLarge) return;
    st.fed += size;
    st.out->setBound(st.knownBound ? *st.knownBound : pageGuard(st.fed));
    try {
        st.layout->feed(data, size);
    } catch (const PageTooLarge&) {
        st.tooLarge = true;
    }
}

void XmlTextViewWriter::finish(std::uint64_t xmlFileBytes) {
    State& st = *state_;
    const std::uint64_t bound = textViewBound(xmlFileBytes);
    st.out->setBound(bound);
    if (!st.tooLarge) {
        try {
            st.layout->finish();
            st.out->write("</pre></body></html>\n", 21);
        } catch (const PageTooLarge&) {
            st.tooLarge = true;
        }
    }
    st.tooLarge = st.tooLarge || st.out->written() > bound;
    st.out->close();
    if (st.tooLarge) {
        const std::string page = tooLargePage(st.xmlPath);
        const int again = ::open(st.temp.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (again < 0) raiseCannotCreate(st.viewPath, errno);
        BoundedFile small(st.temp.path, again, UINT64_MAX);
        small.write(page.data(), page.size());
        small.close();
    }
    if (::rename(st.temp.path.c_str(), st.viewPath.c_str()) != 0)
        raiseCannotCreate(st.viewPath, errno);
    st.temp.kept = true;
}

void writeXmlTextView(const xmlDoc* document, const std::string& xmlPath,
                      const std::string& viewPath) {
    std::error_code sizeUnknown;
    const std::uintmax_t xmlBytes = std::filesystem::file_size(xmlPath, sizeUnknown);
    if (sizeUnknown) raiseCannotOpen(xmlPath, sizeUnknown.value());

    XmlTextViewWriter page(xmlPath, viewPath);
    page.state_->knownBound = textViewBound(xmlBytes);
    xml::writeText(document, [&](const char* data, std::size_t size) { page.feed(data, size); });
    page.finish(xmlBytes);
}

}  // namespace qpt::response
