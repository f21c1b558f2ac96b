// The program's allocation functions: the standard ones, except that a block of kLargeBlock
// bytes or more is marked for transparent huge pages and filled with pages before it is handed
// out, for blocks written whole at once. The editor's text and style buffers, the largest, no
// longer come from here: they take pages of their own that are written only as text goes in
// (see third_party/qscintilla). For the rest, one call that maps all the pages costs a fresh
// process a third of what a page fault for every 4 KiB or 2 MiB costs (a 100 MB buffer: about
// 45 ms instead of 100 ms). Linked only into executables (the
// program and its benchmarks), where it replaces the allocation functions process-wide.
#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace {

constexpr std::size_t kLargeBlock = std::size_t(32) << 20;
constexpr std::uintptr_t kPage = 4096;
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23; // Linux 5.14; older kernels refuse it
#endif

void* allocate(std::size_t size) noexcept {
    void* block = std::malloc(size ? size : 1);
    if (block && size >= kLargeBlock) {
        // Only whole pages inside the block; a refusal (a kernel without huge pages or without
        // populating) changes nothing: the pages then come one fault at a time.
        const auto start = (reinterpret_cast<std::uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
        const auto end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(kPage - 1);
        if (end > start) {
            ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
            ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
        }
    }
    return block;
}

void* allocateOrThrow(std::size_t size) {
    for (;;) {
        if (void* block = allocate(size))
            return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

} // namespace

void* operator new(std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocateOrThrow(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocateOrThrow(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
