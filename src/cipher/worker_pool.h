#pragma once
// A few threads for the keystream, started when a transform first shares its
// work and kept for every later one: a file of many blocks, or many files,
// start no thread each.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zav::detail {

class WorkerPool {
 public:
  // Part i of a job of `parts`: whatever the caller of Run asked for.
  using Part = void (*)(std::size_t i, void* context);

  WorkerPool() = default;
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The process's pool. It is never destroyed: its idle threads simply end
  // with the process.
  static WorkerPool& Shared();

  // Calls part(i, context) once for every i in [0, parts), on the calling
  // thread and on up to parts - 1 workers, and returns when all are done.
  // Workers that cannot be started, and a pool busy with another caller's
  // job, leave the parts to the calling thread.
  void Run(std::size_t parts, Part part, void* context);

  template <typename F>
  void Run(std::size_t parts, F& part) {
    Run(
        parts, [](std::size_t i, void* f) { (*static_cast<F*>(f))(i); }, &part);
  }

  std::size_t workers() const;

  // Enough for any machine the threads pay on; a forced split into more
  // parts shares the threads there are.
  static constexpr std::size_t kMostWorkers = 15;

 private:
  void Grow(std::size_t count);
  void Serve();
  // Spins a little while for `done`: a transform follows a transform within
  // microseconds, and a sleeping thread takes tens of them to wake.
  template <typename Done>
  static bool Soon(Done done);
  // Takes parts of the job until none is left; `lock` holds mutex_.
  void Work(std::unique_lock<std::mutex>& lock);

  std::mutex caller_;  // one job at a time
  mutable std::mutex mutex_;
  std::condition_variable wake_, done_;
  // Held without allocating, so that a pool short of memory runs with fewer.
  std::array<std::thread, kMostWorkers> workers_;
  std::size_t started_ = 0;
  bool stop_ = false;
  // The job; its parts are handed out under mutex_. The counts of jobs and of
  // unfinished parts can also be watched without it.
  Part part_ = nullptr;
  void* context_ = nullptr;
  std::size_t parts_ = 0, next_ = 0;
  std::atomic<std::size_t> unfinished_{0};
  std::atomic<std::uint64_t> jobs_{0};
};

}  // namespace zav::detail
