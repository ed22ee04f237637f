// ThreadFilled: a vector whose elements, when it is sized without a value, are left
// uninitialised, so that threads can fill a large array side by side: its pages are
// then first touched by the threads that fill them rather than cleared by one thread
// beforehand. Every element must be written before it is read.
#ifndef THREAD_FILLED_H
#define THREAD_FILLED_H

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace meshcheck {

template <typename T> struct UninitialisedAllocator : std::allocator<T> {
    template <typename U> struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U> UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept { }
    template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <typename T> using ThreadFilled = std::vector<T, UninitialisedAllocator<T>>;

} // namespace meshcheck

#endif
