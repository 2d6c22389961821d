#include "posix_file_storage.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

// Makes a finished rename durable. Some file systems cannot sync a folder;
// they say so with EINVAL, which is no failure of ours.
std::optional<std::string> syncFolder(const fs::path& folder) {
    const fs::path target = folder.empty() ? fs::path(".") : folder;
    const int fd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return "cannot open folder " + target.string() + ": " + errnoText(errno);
    std::optional<std::string> result;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) {
        result = "cannot sync folder " + target.string() + ": " + errnoText(errno);
    }
    ::close(fd);
    return result;
}

}  // namespace

FileStorage& FileStorage::system() {
    static PosixFileStorage storage;
    return storage;
}

FileStorage::Status PosixFileStorage::read(const fs::path& file, std::string& text) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) return {Code::Missing, "cannot open: " + errnoText(err)};
        return failed("cannot open: " + errnoText(err));
    }
    char buf[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return failed("cannot read: " + errnoText(err));
        }
        if (got == 0) break;
        text.append(buf, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return {};
}

FileStorage::Status PosixFileStorage::replace(const fs::path& file, std::string_view text) {
    const fs::path folder = file.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return failed("cannot create folder " + folder.string() + ": " + ec.message());
    }

    // Unique per process and per replacement, so that two writers never share a temp file.
    static std::atomic<unsigned> sequence{0};
    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = file.string() + std::string(kTempInfix) + std::to_string(::getpid()) + "-" + std::to_string(sequence++);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return failed("cannot create " + temp.string() + ": " + errnoText(errno));

    auto fail = [&](const std::string& what) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return failed(what + " " + temp.string() + ": " + errnoText(err));
    };
    if (!writeAll(fd, text)) return fail("cannot write");
    if (::fsync(fd) != 0) return fail("cannot sync");
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail("cannot close");
    if (::rename(temp.c_str(), file.c_str()) != 0) return fail("cannot rename");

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
