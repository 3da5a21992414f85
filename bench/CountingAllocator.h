#pragma once

#include <cstdint>

/// Every heap block of the program, counted: the program that links CountingAllocator.cpp takes
/// malloc and its relatives (and so operator new) through it.
namespace CountingAllocator
{
/// Bytes held in live blocks, as the allocator sized them.
int64_t LiveBytes();
/// Blocks allocated so far.
int64_t Allocations();
}
