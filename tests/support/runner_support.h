// Running the game's command line in process, for end-to-end tests: a
// throwaway folder, files in it, and the run's status and output.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/runner.h"

namespace test_support {

namespace fs = std::filesystem;

// The folder exists from construction to destruction, so paths built with `/` must not be used
// after the object is gone.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "zigzag-cli-XXXXXX").string();
        // mkdtemp creates the folder and writes its real name over the six X's in `pattern`, which
        // is why the path is taken from `pattern` only afterwards.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temp folder");
        path_ = pattern;
    }
    ~TempDir() {
        // With an error code remove_all reports a failed removal there instead of throwing out of
        // the destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    fs::path operator/(std::string_view name) const { return path_ / name; }

private:
    fs::path path_;
};

inline void writeFile(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
inline std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Empty lines are kept but a final newline adds none: "a\n\nb\n" gives "a", "" and "b".
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

inline Outcome runZigzag(const std::vector<std::string>& args) {
    // These pointers lead into the strings of `args`, which stay alive throughout the call.
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    Outcome r;
    r.status = runGame(argv, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv replaces it; an empty `old_` means the variable
        // was unset, which differs from set to "".
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace test_support
