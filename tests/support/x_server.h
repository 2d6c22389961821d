// Pieces of the tests that run the game in a real window: an X server of the
// test's own (Xvfb on a display number it picks), child processes with their
// output in files, and waiting for trace lines.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace window_support {

namespace fs = std::filesystem;

// A started program. Environment entries in `env` are added to (or replace)
// the test's own. Standard output goes to `out` when given.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
          const std::optional<fs::path>& out = std::nullopt);
    ~Child();  // a child still running is killed
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    // The exit status once it ended within `timeout`; nullopt when it is still running.
    std::optional<int> wait(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Runs a tool to its end; its exit status, standard output and error together in `out`.
int runTool(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            std::string* out = nullptr);

// Xvfb on a free display, 24-bit colour, stopped with the object.
class XServer {
public:
    XServer(int width, int height);
    ~XServer();
    bool running() const { return server_ != nullptr; }
    const std::string& display() const { return display_; }
    // DISPLAY for children, and a silent sound device unless a test picks one.
    std::map<std::string, std::string> env() const { return {{"DISPLAY", display_}}; }

private:
    std::unique_ptr<Child> server_;
    std::string display_;
};

// Asks a window to close as a window manager's close button would
// (WM_DELETE_WINDOW); false when the display cannot be opened.
bool closeWindow(const std::string& display, unsigned long window);

std::vector<std::string> readLines(const fs::path& file);
// Polls until `done` holds (true) or `timeout` passes (false).
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// A fresh folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace window_support
