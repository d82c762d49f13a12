/*
 * Reads whole files, replaces a file by way of a temporary one, and takes file URLs and paths
 * apart. Failed system calls and malformed URLs come back as nullopt or false, so callers have to
 * test the result.
 */
#include "Screenplay/SPFileIO.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace spfile {

namespace {

// Closes its descriptor at scope exit, which covers the early returns of readFile; -1 means there
// is nothing to close.
struct FD {
    int fd = -1;
    ~FD() {
        if (fd >= 0) ::close(fd);
    }
};

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take fewer bytes than offered: if 4 of 10 go out, the loop offers the last
        // 6.
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> readFile(const std::string& path) {
    FD f;
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f.fd < 0) return std::nullopt;
    struct stat st {};
    // A directory can be opened read-only too, so the type is checked before reading.
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string out;
    // The size only saves reallocations; the loop reads until end of file, even if the file has
    // grown.
    out.reserve(std::size_t(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(f.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, std::size_t(n));
    }
    return out;
}

bool writeFileAtomically(const std::string& requested, std::string_view bytes) {
    if (requested.empty()) return false;
    std::string path = requested;
    struct stat lst {};
    // rename would replace the link itself, so the real target is resolved first. A dangling link
    // fails here.
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char resolved[PATH_MAX];
        if (!::realpath(path.c_str(), resolved)) return false;
        path = resolved;
    }
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return false;

    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = folder + "." + name + ".XXXXXX";
    // mkstemp overwrites the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(temp.begin(), temp.end());
    buffer.push_back('\0');
    FD f;
    f.fd = ::mkstemp(buffer.data());
    if (f.fd < 0) return false;
    temp.assign(buffer.data());

    mode_t mode;
    if (exists) {
        // mkstemp creates the file readable by its owner only, so the mode has to be set
        // explicitly.
        mode = st.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, hence the second call to restore it. A mask of
        // 022 gives 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // The data is synced before the rename, so the target's name never switches to bytes still
    // waiting to be flushed.
    const bool ok = writeAll(f.fd, bytes) && ::fchmod(f.fd, mode) == 0 && ::fsync(f.fd) == 0 &&
                    ::close(f.fd) == 0;
    f.fd = -1;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

std::optional<std::string> pathFromFileURL(std::string_view url) {
    constexpr std::string_view scheme = "file://";
    if (url.size() < scheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return std::nullopt;
    url.remove_prefix(scheme.size());
    if (url.substr(0, 9) == "localhost") url.remove_prefix(9);
    if (url.empty() || url.front() != '/') return std::nullopt;
    // Cut before decoding, so that an encoded "%3F" stays in the path as a question mark.
    const std::size_t cut = url.find_first_of("?#");
    if (cut != std::string_view::npos) url = url.substr(0, cut);
    std::string path;
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (url[i] != '%') {
            path.push_back(url[i]);
            continue;
        }
        if (i + 2 >= url.size()) return std::nullopt;
        const int hi = hexValue(url[i + 1]);
        const int lo = hexValue(url[i + 2]);
        // "%00" is refused because a null byte would end the path early in system calls.
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
        // "%2F" gives 2 * 16 + 15 = 47, a slash.
        path.push_back(char(hi * 16 + lo));
        i += 2;
    }
    return path;
}

// Trailing slashes are ignored: "/a/b/" gives "b", while "/" and "//" both give "/".
std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
    return std::string(path.substr(slash + 1));
}

}  // namespace spfile
