#include "response/XmlTextView.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "core/Error.h"
#include "core/FileError.h"

namespace qpt::response {

namespace {

// Re-lays the text of a well-formed document: each tag starts a line, indented two blanks per
// level; text between tags stays where it is. Fed in pieces of any size.
class Relayout {
public:
    explicit Relayout(std::ofstream& out) : out_(out) {}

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
        emit("\n");
        for (int i = 0; i < depth_; ++i) emit("  ");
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
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
    }

    std::ofstream& out_;
    std::string buffer_;
    std::string tag_;
    bool inTag_ = false;
    char quote_ = 0;
    bool pendingBreak_ = false;
    bool afterText_ = false;
    bool first_ = true;
    int depth_ = 0;
};

}  // namespace

void writeXmlTextView(const std::string& xmlPath, const std::string& viewPath) {
    errno = 0;
    std::ifstream in(xmlPath, std::ios::binary);
    if (!in) raiseCannotOpen(xmlPath, errno ? errno : ENOENT);
    errno = 0;
    std::ofstream out(viewPath, std::ios::binary | std::ios::trunc);
    if (!out) raiseCannotCreate(viewPath, errno ? errno : EACCES);
    out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>tmp.xml</title>"
        << XmlTextViewStyle << "</head><body><pre>";
    Relayout layout(out);
    std::vector<char> piece(1 << 16);
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
        layout.feed(piece.data(), static_cast<std::size_t>(in.gcount()));
    layout.finish();
    out << "</pre></body></html>\n";
    out.flush();
    if (!out || in.bad()) raiseCannotCreate(viewPath, errno ? errno : EIO);
}

}  // namespace qpt::response
