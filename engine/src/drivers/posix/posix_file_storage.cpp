#include "posix_file_storage.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

namespace engine {
namespace {

namespace fs = std::filesystem;

// Temp files of replace() are named FILE + this + a unique part.
constexpr std::string_view kTempInfix = ".tmp-";

std::string errnoText(int err) { return std::strerror(err); }

FileStorage::Status failed(std::string error) { return {FileStorage::Code::Failed, std::move(error)}; }

// Atomic rename that fails with EEXIST instead of replacing the target.
int renameNoReplace(const fs::path& from, const fs::path& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
    // Without the kernel's help: a hard link refuses existing targets; a
    // directory cannot be linked, so check before renaming it.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) return -1;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A lock on a folder itself (no file of its own). Each replace() holds it
// shared from creating its temp file until the rename; removeUnfinished()
// takes it exclusively, so a temp file it sees then belongs to no running
// writer, whichever process made it.
class FolderLock {
public:
    FolderLock(const char* folder, int operation) {
        fd_ = ::open(*folder ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) return;
        int r;
        do {
            r = ::flock(fd_, operation);
        } while (r != 0 && errno == EINTR);
        held_ = r == 0;
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// Makes a finished rename durable. Some file systems cannot sync a folder;
// they say so with EINVAL, which is no failure of ours.
std::optional<std::string> syncFolder(const char* folder) {
    const char* target = *folder ? folder : ".";
    const int fd = ::open(target, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return "cannot open folder " + std::string(target) + ": " + errnoText(errno);
    std::optional<std::string> result;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) {
        result = "cannot sync folder " + std::string(target) + ": " + errnoText(errno);
    }
    ::close(fd);
    return result;
}

}  // namespace

FileStorage& FileStorage::system() {
    static PosixFileStorage storage;
    return storage;
}

FileStorage::Status PosixFileStorage::read(const fs::path& file, const FileKind& kind, std::string& text) {
    text.clear();
    // Non-blocking, so that opening a pipe with no writer returns at once; the
    // type check below refuses it then.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) return {Code::Missing, "cannot open: " + errnoText(err)};
        return failed("cannot open: " + errnoText(err));
    }
    const auto tooLarge = [&kind] {
        return Status{Code::Refused, "is larger than " + std::to_string(kind.maxBytes) + " bytes, the limit for a " +
                                         kind.name + " file"};
    };
    Status status;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        status = failed("cannot read: " + errnoText(errno));
    } else if (S_ISDIR(st.st_mode)) {
        status = {Code::Refused, "is a folder"};
    } else if (!S_ISREG(st.st_mode)) {
        status = {Code::Refused, "is not a regular file"};
    } else if (static_cast<std::uintmax_t>(st.st_size) > kind.maxBytes) {
        status = tooLarge();
    } else {
        text.reserve(static_cast<std::size_t>(st.st_size));
        char buf[16384];
        for (;;) {
            const ssize_t got = ::read(fd, buf, sizeof buf);
            if (got < 0) {
                if (errno == EINTR) continue;
                status = failed("cannot read: " + errnoText(errno));
                break;
            }
            if (got == 0) break;
            // The file may grow while it is read.
            if (text.size() + static_cast<std::size_t>(got) > kind.maxBytes) {
                status = tooLarge();
                break;
            }
            text.append(buf, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    if (!status.ok()) text.clear();
    return status;
}

// The names are built in buffers on the stack: a replacement that succeeds
// takes no heap allocation (settings are written in the middle of play).
FileStorage::Status PosixFileStorage::replace(const fs::path& file, std::string_view text) {
    const std::string_view name = file.native();
    char folder[PATH_MAX];
    char temp[PATH_MAX];
    // Room for the folder, and for the name with the temp file's ending.
    if (name.empty() || name.size() + kTempInfix.size() + 24 >= sizeof temp)
        return failed("cannot create a temp file for " + file.string() + ": " + errnoText(ENAMETOOLONG));
    // The folder: what comes before the last slash ("/" for a file at the root).
    const std::size_t slash = name.rfind('/');
    const std::size_t folderLength = slash == std::string_view::npos ? 0 : slash == 0 ? 1 : slash;
    name.copy(folder, folderLength);
    folder[folderLength] = '\0';
    if (struct stat st{}; folderLength > 0 && (::stat(folder, &st) != 0 || !S_ISDIR(st.st_mode))) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return failed("cannot create folder " + std::string(folder) + ": " + ec.message());
    }

    // Held until the rename, so that no other process's cleanup takes the temp file.
    const FolderLock writing(folder, LOCK_SH);
    // Unique per process and per replacement, so that two writers never share a temp file.
    static std::atomic<unsigned> sequence{0};
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        std::snprintf(temp, sizeof temp, "%.*s%.*s%ld-%u", static_cast<int>(name.size()), name.data(),
                      static_cast<int>(kTempInfix.size()), kTempInfix.data(), static_cast<long>(::getpid()),
                      sequence++);
        fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return failed("cannot create " + std::string(temp) + ": " + errnoText(errno));

    auto fail = [&](const std::string& what) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(temp);
        return failed(what + " " + std::string(temp) + ": " + errnoText(err));
    };
    if (!writeAll(fd, text)) return fail("cannot write");
    if (::fsync(fd) != 0) return fail("cannot sync");
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail("cannot close");
    if (::rename(temp, file.c_str()) != 0) return fail("cannot rename");

    if (auto syncError = syncFolder(folder)) return failed(*syncError);
    return {};
}

FileStorage::Status PosixFileStorage::renameAside(const fs::path& from, const fs::path& to) {
    if (renameNoReplace(from, to) == 0) return {};
    const int err = errno;
    if (err == ENOENT) return {Code::Missing, errnoText(err)};
    if (err == EEXIST) return {Code::Exists, errnoText(err)};
    return failed(errnoText(err));
}

void PosixFileStorage::removeUnfinished(const fs::path& file) {
    std::error_code ec;
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    // While another process is in the middle of a replacement, skip: the next load cleans up.
    const FolderLock lock(folder.c_str(), LOCK_EX | LOCK_NB);
    if (!lock.held()) return;
    const std::string prefix = file.filename().string() + std::string(kTempInfix);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0) {
            std::error_code removeError;
            fs::remove(it->path(), removeError);
        }
    }
}

fs::path PosixFileStorage::dataFolder(std::string_view gameName) const {
    const fs::path name(gameName);
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && *xdg != '\0' && fs::path(xdg).is_absolute()) return fs::path(xdg) / name;
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return fs::path(home) / ".local" / "share" / name;
    if (const passwd* entry = ::getpwuid(::getuid());
        entry != nullptr && entry->pw_dir != nullptr && *entry->pw_dir != '\0') {
        return fs::path(entry->pw_dir) / ".local" / "share" / name;
    }
    return name;
}

}  // namespace engine
