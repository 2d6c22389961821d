// Every relative link and every backticked repository path in the README,
// CONVENTIONS.md and docs/ names a file or folder of the repository, so that
// a move of code cannot leave the documentation pointing at nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The repository's top level: a backticked word that starts with one of these
// is read as a path from the root.
constexpr std::array<std::string_view, 10> kTopFolders{"engine/", "game/", "online/", "server/", "tests/",
                                                       "bench/",  "fuzz/", "tools/",  "assets/", "docs/"};
constexpr std::array<std::string_view, 4> kTopFiles{"README.md", "CONVENTIONS.md", "CMakeLists.txt",
                                                    "CMakePresets.json"};

// A word with a placeholder stands for many paths (`tests/engine/<module>/`,
// `settings/NAME.json`, `tests/*.cmake`) and is not checked.
bool isPlaceholder(std::string_view word) {
    if (word.find_first_of("<>*[]{}$") != std::string_view::npos || word.find("...") != std::string_view::npos)
        return true;
    std::size_t start = 0;
    while (start < word.size()) {
        std::size_t end = word.find_first_of("/.", start);
        if (end == std::string_view::npos) end = word.size();
        const std::string_view part = word.substr(start, end - start);
        bool capitals = part.size() > 1;
        for (char c : part) capitals = capitals && (std::isupper(static_cast<unsigned char>(c)) || c == '_');
        if (capitals) return true;
        start = end + 1;
    }
    return false;
}

// A repository path, or a header as it is included (`engine/input/input_system.h`
// under engine/include/, `online/ad_network.h` under online/include/).
bool exists(const fs::path& root, const std::string& word) {
    return fs::exists(root / word) || fs::exists(root / "engine" / "include" / word) ||
           fs::exists(root / "online" / "include" / word);
}

bool isRepositoryPath(std::string_view word) {
    for (std::string_view top : kTopFolders)
        if (word.starts_with(top)) return true;
    for (std::string_view top : kTopFiles)
        if (word == top) return true;
    return false;
}

// What `text` (a Markdown file in `folder`) names that is not under `root`:
// relative link targets, resolved from `folder`, and backticked repository
// paths, resolved from `root` (or its include folders). Fenced code blocks are commands and pictures of
// trees, not references, and are skipped.
std::vector<std::string> missingTargets(const std::string& text, const fs::path& folder, const fs::path& root) {
    std::vector<std::string> missing;
    std::istringstream lines(text);
    bool fenced = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("```")) {
            fenced = !fenced;
            continue;
        }
        if (fenced) continue;
        // [text](target)
        for (std::size_t at = line.find("]("); at != std::string::npos; at = line.find("](", at + 2)) {
            const std::size_t end = line.find(')', at + 2);
            if (end == std::string::npos) break;
            std::string target = line.substr(at + 2, end - at - 2);
            if (target.find("://") != std::string::npos || target.starts_with('#') || target.starts_with("mailto:"))
                continue;
            target = target.substr(0, target.find('#'));
            if (!target.empty() && !fs::exists(folder / target)) missing.push_back(target);
        }
        // `code`, word by word
        for (std::size_t open = line.find('`'); open != std::string::npos;) {
            const std::size_t close = line.find('`', open + 1);
            if (close == std::string::npos) break;
            std::istringstream words(line.substr(open + 1, close - open - 1));
            for (std::string word; words >> word;) {
                while (!word.empty() && (word.back() == ',' || word.back() == ';' || word.back() == ':'))
                    word.pop_back();
                if (isRepositoryPath(word) && !isPlaceholder(word) && !exists(root, word)) missing.push_back(word);
            }
            open = line.find('`', close + 1);
        }
    }
    return missing;
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DocsLinks, EveryLinkAndRepositoryPathOfTheDocsExists) {
    const fs::path root = ZIGZAG_SOURCE_DIR;
    std::vector<fs::path> pages = {root / "README.md", root / "CONVENTIONS.md"};
    for (const auto& entry : fs::directory_iterator(root / "docs"))
        if (entry.path().extension() == ".md") pages.push_back(entry.path());
    ASSERT_GE(pages.size(), 3u) << "no docs/ pages";
    for (const fs::path& page : pages) {
        ASSERT_TRUE(fs::exists(page)) << page;
        for (const std::string& target : missingTargets(readFile(page), page.parent_path(), root))
            ADD_FAILURE() << fs::relative(page, root).string() << " names " << target << ", which does not exist";
    }
}

// The check itself: a page with a broken link and broken paths among
// good ones, an include path, placeholders, addresses and a fenced block
// reports exactly the broken ones.
TEST(DocsLinks, TheCheckFindsABrokenLinkAndABrokenPathAndNothingElse) {
    const fs::path root = fs::temp_directory_path() / ("zigzag-docs-links-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "docs");
    fs::create_directories(root / "tools");
    std::ofstream(root / "docs" / "other.md") << "#\n";
    std::ofstream(root / "tools" / "play.sh") << "\n";
    fs::create_directories(root / "engine" / "include" / "engine" / "input");
    std::ofstream(root / "engine" / "include" / "engine" / "input" / "input_system.h") << "\n";
    const std::string page =
        "Include `engine/input/input_system.h`, not `engine/input/gone.h`.\n"
        "See [other](other.md#part), [gone](gone.md), [site](https://example.org/x) and [here](#top).\n"
        "Run `tools/play.sh --headless`, not `tools/run.sh`; `tests/engine/<module>/`, `settings/NAME.json`,\n"
        "`assets/NAME.json` and `build/release/zigzag` are no paths to check.\n"
        "```\n"
        "tools/missing.sh   [inside](nothing.md)\n"
        "```\n";
    const auto missing = missingTargets(page, root / "docs", root);
    EXPECT_EQ(missing, (std::vector<std::string>{"engine/input/gone.h", "gone.md", "tools/run.sh"}));
    fs::remove_all(root);
}

}  // namespace
