#include "WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>
#include <signal.h>

namespace meshcheck {
namespace {

// Helpers are started with every signal held back but those a thread's own fault
// raises, and keep that mask: a signal sent to the process (an interrupt, a
// termination) then reaches the program's own threads, whose handlers may rely on what
// those threads hold back while they work, as the writing of a file set does.
class HeldBackForHelpers {
public:
    HeldBackForHelpers()
    {
        sigset_t set;
        sigfillset(&set);
        for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
            sigdelset(&set, fault);
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~HeldBackForHelpers() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    HeldBackForHelpers(const HeldBackForHelpers&) = delete;
    HeldBackForHelpers& operator=(const HeldBackForHelpers&) = delete;

private:
    sigset_t previous_;
};

struct Pass {
    std::size_t count = 0;
    std::size_t step = 0;
    unsigned parts = 0;
    PartWork work = nullptr;
    void* context = nullptr;

    // Noexcept: a part that throws while others run on the same data ends the process.
    void Run(unsigned part) const noexcept
    {
        const std::size_t from = std::min(count, part * step), to = std::min(count, from + step);
        work(context, from, to, part);
    }
};

// Helpers wait for a pass, take its parts one by one and report each done. The pool
// lives as long as the process, its helpers blocked between passes.
class Pool {
public:
    bool TryUse() { return !busy_.exchange(true, std::memory_order_acquire); }

    void Run(const Pass& pass)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        Grow(pass.parts - 1);
        pass_ = pass;
        nextPart_ = 1;
        unfinished_ = pass.parts - 1;
        ++generation_;
        lock.unlock();
        wake_.notify_all();
        pass.Run(0);
        lock.lock();
        // The calling thread takes the parts no helper has taken yet.
        TakeParts(&lock);
        done_.wait(lock, [&] { return unfinished_ == 0; });
        lock.unlock();
        busy_.store(false, std::memory_order_release);
    }

private:
    // Parts are taken and reported done under the lock: a pass cannot end, nor the next
    // one begin, while a thread still runs one of its parts.
    void TakeParts(std::unique_lock<std::mutex>* lock)
    {
        while (nextPart_ < pass_.parts) {
            const unsigned part = nextPart_++;
            const Pass pass = pass_;
            lock->unlock();
            pass.Run(part);
            lock->lock();
            if (--unfinished_ == 0)
                done_.notify_one();
        }
    }

    void Grow(unsigned helpers)
    {
        const HeldBackForHelpers held;
        while (helpers_ < helpers) {
            try {
                std::thread(&Pool::Serve, this, generation_).detach();
            } catch (const std::system_error&) {
                return;
            }
            ++helpers_;
        }
    }

    void Serve(std::uint64_t seen)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            TakeParts(&lock);
        }
    }

    std::atomic<bool> busy_ {false}; // while one pass runs on the pool
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    Pass pass_;
    unsigned nextPart_ = 0;
    unsigned unfinished_ = 0;
    std::uint64_t generation_ = 0;
    unsigned helpers_ = 0;
};

std::atomic<Pool*> gPool {nullptr};
// The pools that a child process made by fork has left behind: it has none of their
// helpers, so it starts a pool of its own.
std::vector<Pool*>* gLeftPools = nullptr;

void ForgetPoolInChild()
{
    Pool* left = gPool.exchange(nullptr);
    if (left == nullptr)
        return;
    if (gLeftPools == nullptr)
        gLeftPools = new std::vector<Pool*>;
    gLeftPools->push_back(left);
}

// Never destroyed: helpers may still wait on it while the process ends.
Pool* SharedPool()
{
    Pool* pool = gPool.load();
    if (pool != nullptr)
        return pool;
    static const bool registered = pthread_atfork(nullptr, nullptr, ForgetPoolInChild) == 0;
    if (!registered)
        return nullptr;
    Pool* fresh = new Pool;
    if (gPool.compare_exchange_strong(pool, fresh))
        return fresh;
    delete fresh;
    return pool;
}

void RunOnThreadsOfTheirOwn(const Pass& pass)
{
    std::vector<std::thread> helpers;
    {
        const HeldBackForHelpers held;
        try {
            for (unsigned part = 1; part < pass.parts; ++part)
                helpers.emplace_back([&pass, part] { pass.Run(part); });
        } catch (const std::system_error&) {
        }
    }
    // The parts whose thread could not be started run here, as part 0 does.
    for (auto part = static_cast<unsigned>(helpers.size()) + 1; part < pass.parts; ++part)
        pass.Run(part);
    pass.Run(0);
    for (std::thread& helper : helpers)
        helper.join();
}

} // namespace

void RunParts(std::size_t count, unsigned parts, PartWork work, void* context)
{
    Pass pass;
    pass.count = count;
    pass.parts = std::max(1u, parts);
    pass.step = (count + pass.parts - 1) / pass.parts;
    pass.work = work;
    pass.context = context;
    if (pass.parts == 1) {
        pass.work(context, 0, count, 0);
        return;
    }
    Pool* pool = SharedPool();
    if (pool != nullptr && pool->TryUse())
        pool->Run(pass);
    else
        RunOnThreadsOfTheirOwn(pass);
}

} // namespace meshcheck
