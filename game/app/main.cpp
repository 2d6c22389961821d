/*
 * Passes the arguments after the program name to runGame and returns its result.
 */
#include <iostream>
#include <span>

#include "app/runner.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    return runGame(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)), std::cout,
                   std::cerr);
}
