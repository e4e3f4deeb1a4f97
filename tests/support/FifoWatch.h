#pragma once
// A watch over FIFOs (named pipes) that a test names to the program where a file is expected:
// nothing the program does with them may wait for their other end. Should the program still be
// at work when the deadline has passed (an open waiting for a writer or a reader, a read
// waiting for data), the watch plays the other end until it is stopped, again and again: it
// opens each side and closes it, and hands a reader bytes that no file of the program begins
// with, so that the test comes to its end and can tell that the program waited (Released). A
// write to a FIFO whose reader went away fails instead of ending the test program.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qm::test {

class FifoWatch {
 public:
  explicit FifoWatch(std::vector<std::string> fifos,
                     std::chrono::milliseconds deadline = std::chrono::seconds(3))
      : fifos_(std::move(fifos)) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &savedPipe_);
    thread_ = std::thread([this, deadline] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (wake_.wait_for(lock, deadline, [this] { return stop_; })) return;
      released_ = true;
      while (!stop_) {
        lock.unlock();
        const std::string junk(4096, '\xff');
        for (const std::string& f : fifos_)
          for (const int side : {O_WRONLY, O_RDONLY})
            if (const int fd = ::open(f.c_str(), side | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
              if (side == O_WRONLY) (void)!::write(fd, junk.data(), junk.size());
              ::close(fd);
            }
        lock.lock();
        wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stop_; });
      }
    });
  }
  explicit FifoWatch(const std::string& fifo,
                     std::chrono::milliseconds deadline = std::chrono::seconds(3))
      : FifoWatch(std::vector<std::string>{fifo}, deadline) {}
  ~FifoWatch() {
    Stop();
    ::sigaction(SIGPIPE, &savedPipe_, nullptr);
  }
  FifoWatch(const FifoWatch&) = delete;
  FifoWatch& operator=(const FifoWatch&) = delete;

  // Ends the watch; true when the program had to be let go.
  bool Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    return released_;
  }
  bool Released() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return released_;
  }

 private:
  std::vector<std::string> fifos_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false, released_ = false;
  struct sigaction savedPipe_ {};
  std::thread thread_;
};

}  // namespace qm::test
