/*
 * Starts and stops the outside programs of the window tests and talks to the X display they share.
 * Child and runTool both launch through spawn, which merges the environment and redirects output:
 * Child leaves the program running and polls for its end, while runTool collects its output and
 * blocks until it ends. XServer keeps Xvfb as a Child and learns the display name from a pipe, so
 * that name is empty unless running() holds. closeWindow opens its own short connection to such a
 * display.
 */
#include "support/x_server.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

extern char** environ;

namespace window_support {
namespace {

// Inherited entries whose key is in `extra` are dropped first, so each overridden name appears
// once: DISPLAY=:0 from the test and DISPLAY=:5 in `extra` leave only DISPLAY=:5.
std::vector<std::string> mergedEnv(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        if (!extra.count(key)) env.push_back(entry);
    }
    for (const auto& [key, value] : extra) env.push_back(key + "=" + value);
    return env;
}

pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int outFd,
            bool errorsToo = false) {
    // `envp` and `args` hold bare pointers into `envStrings` and `argv`, so both must outlive the
    // posix_spawnp call and stay unchanged once the pointers are taken.
    std::vector<std::string> envStrings = mergedEnv(env);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With `outFd` negative the program keeps the test's own output streams.
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    if (outFd >= 0 && errorsToo) posix_spawn_file_actions_adddup2(&actions, outFd, STDERR_FILENO);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::optional<fs::path>& out) {
    int fd = -1;
    if (out) fd = open(out->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = spawn(argv, env, fd);
    // The program has its own duplicate by now, so the test's descriptor can go.
    if (fd >= 0) close(fd);
}

Child::~Child() {
    // Once `status_` is set the process has been reaped and its number may belong to another one,
    // so no signal may be sent.
    if (pid_ <= 0 || status_) return;
    // Politely first, so that an X server removes its lock file.
    kill(pid_, SIGTERM);
    if (wait(std::chrono::milliseconds(2000))) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
    // waitpid can reap a process only once; later calls answer from the stored status.
    if (status_ || pid_ <= 0) return status_;
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // An exit code is kept as it is and a death by signal becomes 128 plus its number, so
            // SIGKILL (9) gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

int runTool(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, std::string* out) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the program; only the duplicates made as its
    // output and error streams survive.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = spawn(argv, env, fds[1], true);
    // Without this close the test itself would hold the pipe open for writing and the read loop
    // would never see its end.
    close(fds[1]);
    std::string text;
    char buffer[4096];
    // Reading comes before waitpid because a program that fills the pipe blocks until someone
    // drains it and would never exit.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    if (pid <= 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

XServer::XServer(int width, int height) {
    // Xvfb picks a free display itself and writes its number to a pipe.
    int fds[2];
    // Plain pipe, not close-on-exec: Xvfb must inherit the write end under the same number that
    // -displayfd names.
    if (pipe(fds) != 0) return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    server_ = std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]),
                                                               "-screen", "0", screen, "-nolisten", "tcp"},
                                      std::map<std::string, std::string>{});
    // With the test's write end closed, an Xvfb that dies early ends the read loop with an empty
    // `number` instead of hanging it.
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!server_->started() || number.empty()) {
        server_.reset();
        return;
    }
    // A reply of "99" becomes ":99".
    display_ = ":" + number;
}

XServer::~XServer() = default;

bool closeWindow(const std::string& display, unsigned long window) {
    ::Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    // A window that closed meanwhile is no failure of the test: Xlib's own
    // handler would end the whole process on that error.
    const auto previous = XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &ev);
    // Waits until the server has handled the event, so an error about a vanished window arrives
    // while the quiet handler is still set; the handler is shared by the whole process and is put
    // back last.
    XSync(d, False);
    XCloseDisplay(d);
    XSetErrorHandler(previous);
    return true;
}

std::vector<std::string> readLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// `done` is asked before the clock is checked, so a condition that already holds succeeds even
// with a zero timeout.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TempDir::TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("zigzag-window-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

}  // namespace window_support
