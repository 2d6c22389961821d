// Writes the stored settings as fast as it can until it is killed.
//
//   settings_writer DATA_DIR READY_FD
//
// Loads DATA_DIR/settings.json, continues its "counter" from there, then
// loops: counter + 1, a long string that encodes the counter, flush. After the
// first flush it writes one byte to READY_FD, so that every run gets at least
// one write done however slow the build is. The kill test checks that whatever moment the
// kill lands on, the file still parses and both keys come from the same flush.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/settings/settings.h"

namespace {

// Must match the check in settings_test.cpp: "<counter>:" followed by
// 64 KiB of one letter chosen by the counter.
std::string longText(std::int32_t counter) {
    return std::to_string(counter) + ":" + std::string(64 * 1024, static_cast<char>('a' + counter % 26));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: settings_writer DATA_DIR READY_FD\n");
        return 2;
    }
    engine::Settings store(argv[1]);
    if (engine::Status loaded = store.load(); !loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().c_str());
        return 3;
    }
    std::int32_t counter = store.getInt("counter", 0);

    int readyFd = std::atoi(argv[2]);

    for (;;) {
        ++counter;
        store.setInt("counter", counter);
        store.setString("long", longText(counter));
        if (engine::Status flushed = store.flush(); !flushed) {
            std::fprintf(stderr, "%s\n", flushed.error().c_str());
            return 4;
        }
        if (readyFd >= 0) {
            const char ready = 'r';
            if (::write(readyFd, &ready, 1) != 1) return 5;
            ::close(readyFd);
            readyFd = -1;
        }
    }
}
