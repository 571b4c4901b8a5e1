#include "response/AnswerFile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "core/FileError.h"
#include "response/XmlTextView.h"
#include "xml/Xml.h"

namespace qpt::response {

namespace {

// "tmp.xml" being written under another name beside it; removed unless it was put in place.
class PendingFile {
public:
    explicit PendingFile(const std::string& path) : path_(path) {
        std::string pattern = path + ".XXXXXX";
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) raiseCannotCreate(path, errno);
        fd_ = UniqueFd(fd);
        temp_ = pattern;
        // Read by the browser like every other working file.
        ::fchmod(fd, 0644);
    }
    ~PendingFile() {
        if (!placed_) ::unlink(temp_.c_str());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    void write(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd_.get(), data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                raiseCannotWrite(path_, errno);
            }
            data += n;
            size -= static_cast<std::size_t>(n);
            written_ += static_cast<std::uint64_t>(n);
        }
    }

    // Closes the file, puts it in place and returns it opened anew for reading (null where it
    // cannot be reopened: it is then simply not offered for a link).
    std::shared_ptr<WrittenFile> place() {
        std::shared_ptr<WrittenFile> kept;
        const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
        const int again = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
        if (again >= 0) {
            kept = std::make_shared<WrittenFile>();
            kept->fd = UniqueFd(again);
            kept->bytes = written_;
        }
        if (!fd_.close()) raiseCannotWrite(path_, errno ? errno : EIO);
        if (::rename(temp_.c_str(), path_.c_str()) != 0) raiseCannotCreate(path_, errno);
        placed_ = true;
        return kept;
    }

    std::uint64_t written() const { return written_; }

private:
    std::string path_;
    std::string temp_;
    UniqueFd fd_;
    std::uint64_t written_ = 0;
    bool placed_ = false;
};

bool isUtf8(const std::string& encoding) {
    if (encoding.empty()) return true;
    std::string upper;
    for (const char c : encoding) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return upper == "UTF-8" || upper == "UTF8";
}

// Compares what is written with the text the document came from, piece by piece.
class SameBytes {
public:
    explicit SameBytes(std::string_view text) : text_(text) {}
    void next(const char* data, std::size_t size) {
        same_ =
            same_ && size <= text_.size() - at_ && std::memcmp(text_.data() + at_, data, size) == 0;
        if (same_) at_ += size;
    }
    bool whole() const { return same_ && at_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    bool same_ = true;
};

// Copies the file's bytes into out: in the kernel where it can, through a buffer where not.
void copyBytes(const WrittenFile& file, int out, const std::string& path) {
    loff_t from = 0;
    loff_t to = 0;
    const auto left = [&] { return file.bytes - static_cast<std::uint64_t>(from); };
    while (left() > 0) {
        const ssize_t n =
            ::copy_file_range(file.fd.get(), &from, out, &to, static_cast<std::size_t>(left()), 0);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
            break;
        raiseCannotCreate(path, n < 0 ? errno : EIO);
    }
    std::string buffer(std::size_t{1} << 20, '\0');
    while (left() > 0) {
        const ssize_t n =
            ::pread(file.fd.get(), buffer.data(),
                    static_cast<std::size_t>(std::min<std::uint64_t>(left(), buffer.size())), from);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) raiseCannotCreate(path, n < 0 ? errno : EIO);
        for (ssize_t done = 0; done < n;) {
            const ssize_t w =
                ::pwrite(out, buffer.data() + done, static_cast<std::size_t>(n - done), to);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) raiseCannotCreate(path, w < 0 ? errno : EIO);
            done += w;
            to += w;
        }
        from += n;
    }
}

}  // namespace

SavedAnswer saveAnswerFiles(const xmlDoc* document, std::string_view answerText,
                            const std::string& outputDir) {
    const std::string xmlPath = outputDir + "tmp.xml";
    const std::string viewPath = outputDir + XmlTextViewName;
    PendingFile file(xmlPath);
    // Laid out while the text goes by; put in place only when the file turns out large.
    std::optional<XmlTextViewWriter> page(std::in_place, xmlPath, viewPath);
    SameBytes same(answerText);

    if (isUtf8(xml::encoding(document))) {
        xml::writeText(document, [&](const char* data, std::size_t size) {
            file.write(data, size);
            same.next(data, size);
            page->feed(data, size);
        });
    } else {
        // The file in the declared encoding; the page always reads the characters as UTF-8.
        const std::string bytes = xml::toBytes(document);
        file.write(bytes.data(), bytes.size());
        same.next(bytes.data(), bytes.size());
        xml::writeText(document,
                       [&](const char* data, std::size_t size) { page->feed(data, size); });
    }
    const std::uint64_t bytes = file.written();
    std::shared_ptr<WrittenFile> written = file.place();

    SavedAnswer saved;
    if (written && same.whole()) saved.sameAsText = std::move(written);
    if (bytes > XmlTreeViewLimit) {
        page->finish(bytes);
        saved.shownPath = viewPath;
    } else {
        page.reset();
        saved.shownPath = xmlPath;
    }
    return saved;
}

std::shared_ptr<const WrittenFile> writeUnnamedFile(const std::string& dir,
                                                    std::string_view bytes) {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        std::string pattern = dir + (dir.ends_with('/') ? "" : "/") + ".kept.XXXXXX";
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0) ::unlink(pattern.c_str());
    }
    if (fd < 0) raiseCannotCreate(dir, errno);
    auto file = std::make_shared<WrittenFile>();
    file->fd = UniqueFd(fd);
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) raiseCannotCreate(dir, n < 0 ? errno : EIO);
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    file->bytes = bytes.size();
    return file;
}

std::string readWrittenFile(const WrittenFile& file, const std::string& what) {
    std::string text(static_cast<std::size_t>(file.bytes), '\0');
    std::size_t at = 0;
    while (at < text.size()) {
        const ssize_t n =
            ::pread(file.fd.get(), text.data() + at, text.size() - at, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) raiseCannotRead(what, n < 0 ? errno : EIO);
        at += static_cast<std::size_t>(n);
    }
    return text;
}

std::string KeptText::read() const {
    if (text) return *text;
    return file ? readWrittenFile(*file, "the kept envelope") : std::string();
}

void placeWrittenFile(const WrittenFile& file, const std::string& path) {
    // A hard link shares the bytes without writing them again; the file it names is never
    // rewritten in place, only replaced by another under its name.
    const std::string self = "/proc/self/fd/" + std::to_string(file.fd.get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
    if (errno == EEXIST) raiseCannotCreate(path, errno);

    UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!out) raiseCannotCreate(path, errno);
    // A file system that shares extents takes a reflink; any other gets a copy.
    if (::ioctl(out.get(), FICLONE, file.fd.get()) != 0) copyBytes(file, out.get(), path);
    if (!out.close()) raiseCannotCreate(path, errno ? errno : EIO);
}

}  // namespace qpt::response
