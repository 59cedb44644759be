#pragma once

// Allocations that fail on request, as on a machine whose memory has run out: every plain form of
// new and delete of the test program is replaced. Include it in one source of a test program only.

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

// Allocations of at least this many bytes fail while a test asks for it.
std::atomic<std::size_t> theFailingSize{std::numeric_limits<std::size_t>::max()};

} // namespace

// Every plain form of new and delete is replaced, so that no pair mixes this allocator with the
// runtime's (the sanitizers' among them).
void* operator new(std::size_t size)
{
    if (size >= theFailingSize.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void* operator new(std::size_t size, std::nothrow_t const&) noexcept
{
    try {
        return operator new(size);
    } catch (std::bad_alloc const&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, std::nothrow_t const& tag) noexcept
{
    return operator new(size, tag);
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::nothrow_t const&) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::nothrow_t const&) noexcept
{
    std::free(memory);
}
