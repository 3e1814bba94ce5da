// What the batch runs share: the worker pool, the progress line and CSV
// field quoting (batch.cpp for cells, fit_batch.cpp for measured curves).
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvane::cli {

// `text` as an RFC 4180 field: quoted when it holds a comma, a quote or a
// line break.
inline void AppendCsvField(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// A fixed set of threads running queued tasks in the order queued.
template <class Result>
class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~WorkerPool() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  std::future<Result> Submit(std::function<Result()> fn) {
    std::packaged_task<Result()> task(std::move(fn));
    std::future<Result> result = task.get_future();
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
    return result;
  }

 private:
  void Work() {
    for (;;) {
      std::packaged_task<Result()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::packaged_task<Result()>> tasks_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

// "\r"-rewritten status line (meant for a terminal): the count written, in
// `unit`, and the share of the input read when its size (`total` bytes) is
// known. Redrawn at most ten times a second; nothing when not enabled.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool enabled, std::uint64_t total, std::string unit)
      : err_(err), enabled_(enabled), total_(total), unit_(std::move(unit)) {}

  void Update(std::uint64_t count, std::uint64_t bytes, bool force = false) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    std::string line = "\rorvane-cli: ";
    if (total_ > 0) {
      constexpr int kWidth = 30;
      const double share = std::min(1.0, static_cast<double>(bytes) / static_cast<double>(total_));
      const int filled = static_cast<int>(share * kWidth);
      line += '[' + std::string(filled, '#') + std::string(kWidth - filled, ' ') + "] " +
              std::to_string(static_cast<int>(share * 100)) + "% ";
    }
    line += std::to_string(count) + ' ' + unit_;
    err_ << line << std::flush;
    drawn_ = true;
  }
  // Clears the line, so that what follows starts on an empty one.
  void Finish() {
    if (drawn_) err_ << "\r\033[K" << std::flush;
  }

 private:
  std::ostream& err_;
  bool enabled_;
  std::uint64_t total_;
  std::string unit_;
  std::chrono::steady_clock::time_point last_{};
  bool drawn_ = false;
};

}  // namespace orvane::cli
