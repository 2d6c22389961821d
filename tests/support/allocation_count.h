// Heap allocations made so far by the whole program, counted by the global
// allocation functions that allocation_count.cpp replaces: a program that
// calls this links that file in its sources.
#pragma once

#include <cstdint>

std::uint64_t allocationCount();
