/*
 * Reads one regular file whole into a string, up to the byte limit of its kind. The type and size
 * checks use the descriptor that is then read, so they cannot speak of another file under the same
 * path. A problem comes back with its errno, or with 0 and a worded reason when the refusal is
 * made here; an empty optional means success.
 */
#include "engine/files.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {
FileProblem systemProblem(int err) { return FileProblem{err, std::strerror(err)}; }

FileProblem tooLarge(const FileKind& kind) {
    return FileProblem{0, "is larger than " + std::to_string(kind.maxBytes) + " bytes, the limit for a " + kind.name +
                              " file"};
}
}  // namespace

std::optional<FileProblem> readWholeFile(const std::filesystem::path& file, const FileKind& kind, std::string& text) {
    text.clear();
    // Non-blocking, so that opening a pipe with no writer returns at once; the
    // type check below refuses it then.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return systemProblem(errno);
    struct stat st {};
    std::optional<FileProblem> problem;
    if (::fstat(fd, &st) != 0) {
        problem = systemProblem(errno);
    } else if (S_ISDIR(st.st_mode)) {
        problem = FileProblem{0, "is a folder"};
    } else if (!S_ISREG(st.st_mode)) {
        problem = FileProblem{0, "is not a regular file"};
    } else if (static_cast<std::uintmax_t>(st.st_size) > kind.maxBytes) {
        problem = tooLarge(kind);
    }
    if (problem) {
        ::close(fd);
        return problem;
    }
    // The size from fstat only saves reallocations; the loop below goes on to end of file.
    text.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            // A signal came before any byte was read, so the same read is tried again.
            if (errno == EINTR) continue;
            problem = systemProblem(errno);
            break;
        }
        if (got == 0) break;
        // The file may grow while it is read.
        if (text.size() + static_cast<std::size_t>(got) > kind.maxBytes) {
            problem = tooLarge(kind);
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    // A failure halfway leaves no partial text with the caller.
    if (problem) text.clear();
    return problem;
}

}  // namespace engine
