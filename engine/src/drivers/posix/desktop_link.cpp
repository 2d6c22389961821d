// Links on Linux desktops: the address goes to xdg-open as one argument of
// posix_spawnp, so nothing in it is ever read by a shell. Other desktops and
// the web build have their own way of opening a page.
#include "desktop_link.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace engine {

Status launchDetached(const char* program, std::string_view argument) {
    const std::string arg(argument);
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(arg.c_str()), nullptr};

    posix_spawn_file_actions_t actions;
    if (int rc = posix_spawn_file_actions_init(&actions); rc != 0)
        return Error{std::string("cannot start ") + program + ": " + std::strerror(rc)};
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return Error{std::string("cannot start ") + program + ": " + std::strerror(rc)};
    // The handler may outlive the call by a while (it starts a browser); a
    // waiter of its own keeps it from lingering as a zombie without holding
    // up the frame.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

Status openLinkDesktop(std::string_view url) { return launchDetached("xdg-open", url); }

}  // namespace engine
