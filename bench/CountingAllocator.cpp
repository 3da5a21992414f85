// malloc and its relatives forwarded to the C library's own, counting what is held: every block
// of the program is seen, large ones and those of libraries (Bullet's aligned blocks) included.
#include "CountingAllocator.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

// Replaces the program's malloc family with wrappers over glibc's __libc_ entry points, so that no
// wrapper calls itself. Counted adds a block's usable size, which may exceed the request, and
// Uncount subtracts the same measure, so a freed block nets zero.
extern "C"
{
void* __libc_malloc(size_t Size);
void __libc_free(void* Block);
void* __libc_calloc(size_t Count, size_t Size);
void* __libc_realloc(void* Block, size_t Size);
void* __libc_memalign(size_t Alignment, size_t Size);
}

namespace
{
// Constant-initialised, so blocks allocated by static constructors before main are counted too.
std::atomic<int64_t> GLiveBytes{0};
std::atomic<int64_t> GAllocations{0};

void* Counted(void* Block)
{
	if (Block)
	{
		GLiveBytes.fetch_add(int64_t(malloc_usable_size(Block)), std::memory_order_relaxed);
		GAllocations.fetch_add(1, std::memory_order_relaxed);
	}
	return Block;
}

void Uncount(void* Block)
{
	if (Block)
	{
		GLiveBytes.fetch_sub(int64_t(malloc_usable_size(Block)), std::memory_order_relaxed);
	}
}
}

int64_t CountingAllocator::LiveBytes()
{
	return GLiveBytes.load(std::memory_order_relaxed);
}

int64_t CountingAllocator::Allocations()
{
	return GAllocations.load(std::memory_order_relaxed);
}

extern "C"
{
void* malloc(size_t Size)
{
	return Counted(__libc_malloc(Size));
}

void free(void* Block)
{
	// Must precede the free: the size can be read only while the block is held.
	Uncount(Block);
	__libc_free(Block);
}

void* calloc(size_t Count, size_t Size)
{
	return Counted(__libc_calloc(Count, Size));
}

void* realloc(void* Block, size_t Size)
{
	const int64_t Old = Block ? int64_t(malloc_usable_size(Block)) : 0;
	void* Moved = __libc_realloc(Block, Size);
	// On failure null comes back and the old block stays held, so its bytes stay counted; with
	// Size 0 null means it was freed.
	if (Moved || Size == 0)
	{
		GLiveBytes.fetch_sub(Old, std::memory_order_relaxed);
		Counted(Moved);
	}
	return Moved;
}

void* memalign(size_t Alignment, size_t Size)
{
	return Counted(__libc_memalign(Alignment, Size));
}

void* aligned_alloc(size_t Alignment, size_t Size)
{
	return Counted(__libc_memalign(Alignment, Size));
}

int posix_memalign(void** Out, size_t Alignment, size_t Size)
{
	// The mask test passes only powers of two: 24 & 23 is 16, so EINVAL; 32 & 31 is 0.
	if (Alignment < sizeof(void*) || (Alignment & (Alignment - 1)) != 0)
	{
		return EINVAL;
	}
	void* Block = Counted(__libc_memalign(Alignment, Size));
	if (!Block && Size != 0)
	{
		return ENOMEM;
	}
	*Out = Block;
	return 0;
}
}
