#include "response/TransformToFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/FileError.h"
#include "core/UniqueFd.h"
#include "xml/Xml.h"

namespace qpt::response {

namespace {

// An open output file, locked against other writers while it is open.
class ExclusiveFile {
public:
    // Emptied only once the lock is held: a file another writer holds keeps what it has.
    explicit ExclusiveFile(const std::string& path)
        : path_(path), fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)) {
        if (!fd_ || ::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0 || !emptied())
            raiseCannotCreate(path, errno);
    }

    void write(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd_.get(), data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                raiseCannotWrite(path_, errno);
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

private:
    // Only a regular file has a length to cut; a device is written as it is.
    bool emptied() const {
        struct stat status {};
        if (::fstat(fd_.get(), &status) != 0) return false;
        return !S_ISREG(status.st_mode) || ::ftruncate(fd_.get(), 0) == 0;
    }

    std::string path_;
    UniqueFd fd_;
};

}  // namespace

void transformToFile(const xmlDoc* source, const xmlDoc* stylesheet, const std::string& path) {
    ExclusiveFile file(path);
    xml::transform(source, stylesheet,
                   [&](const char* data, std::size_t size) { file.write(data, size); });
}

}  // namespace qpt::response
