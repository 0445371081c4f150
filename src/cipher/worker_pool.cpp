#include "cipher/worker_pool.h"

#include <chrono>
#include <new>

namespace zav::detail {
namespace {

// About the time between two blocks of a file, and a few times what a sleeping
// thread takes to wake on a virtual machine.
constexpr auto kSpin = std::chrono::microseconds(200);

}  // namespace

template <typename Done>
bool WorkerPool::Soon(Done done) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  do {
    if (done()) return true;
    std::this_thread::yield();
  } while (std::chrono::steady_clock::now() < until);
  return done();
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::size_t i = 0; i < started_; ++i) workers_[i].join();
}

WorkerPool& WorkerPool::Shared() {
  // In storage of its own: the first transform that shares its work
  // allocates nothing for the pool and cannot fail for want of memory.
  alignas(WorkerPool) static unsigned char storage[sizeof(WorkerPool)];
  static WorkerPool* const pool = new (storage) WorkerPool;
  return *pool;
}

std::size_t WorkerPool::workers() const {
  const std::lock_guard lock(mutex_);
  return started_;
}

// Called by the one caller of Run at a time, which alone starts workers.
void WorkerPool::Grow(std::size_t count) {
  count = count < kMostWorkers ? count : kMostWorkers;
  while (started_ < count) {
    try {
      std::thread worker([this] { Serve(); });
      const std::lock_guard lock(mutex_);
      workers_[started_++] = std::move(worker);
    } catch (...) {
      return;  // no thread or no memory for one: fewer will do
    }
  }
}

void WorkerPool::Serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    const std::uint64_t seen = jobs_.load(std::memory_order_relaxed);
    lock.unlock();
    Soon([&] { return jobs_.load(std::memory_order_relaxed) != seen; });
    lock.lock();
    wake_.wait(lock, [&] { return stop_ || next_ < parts_; });
    if (stop_) return;
    Work(lock);
  }
}

void WorkerPool::Work(std::unique_lock<std::mutex>& lock) {
  while (next_ < parts_) {
    const std::size_t i = next_++;
    lock.unlock();
    // part_ and context_ stay as they are until the last part is done.
    part_(i, context_);
    lock.lock();
    if (--unfinished_ == 0) done_.notify_all();
  }
}

void WorkerPool::Run(std::size_t parts, Part part, void* context) {
  std::unique_lock caller(caller_, std::try_to_lock);
  if (parts <= 1 || !caller) {
    for (std::size_t i = 0; i < parts; ++i) part(i, context);
    return;
  }
  Grow(parts - 1);
  std::unique_lock lock(mutex_);
  part_ = part;
  context_ = context;
  parts_ = parts;
  next_ = 0;
  unfinished_ = parts;
  jobs_.fetch_add(1, std::memory_order_relaxed);
  lock.unlock();
  wake_.notify_all();
  lock.lock();
  Work(lock);
  lock.unlock();
  Soon([&] { return unfinished_ == 0; });
  lock.lock();
  done_.wait(lock, [&] { return unfinished_ == 0; });
  parts_ = next_ = 0;
}

}  // namespace zav::detail
