#pragma once
// A named pipe for tests of readers that must not wait on one. A reader
// stuck opening the pipe would hang the test for good; after a grace time
// the guard opens the pipe's ends again and again, which sets such a reader
// (or writer) free, and tells that it had to.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class CFifoGuard
{
public:
  explicit CFifoGuard(const std::string& path) : m_sPath(path)
  {
    m_bMade = mkfifo(path.c_str(), 0644) == 0;
    m_Thread = std::thread([this] { Run(); });
  }
  ~CFifoGuard() { Finish(); }
  CFifoGuard(const CFifoGuard&) = delete;
  CFifoGuard& operator=(const CFifoGuard&) = delete;

  bool Made() const { return m_bMade; }
  // Ends the guard; true when a reader had been stuck in the pipe's open.
  bool Finish()
  {
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_bDone = true;
    }
    m_Wake.notify_all();
    if (m_Thread.joinable())
      m_Thread.join();
    return m_bFreed;
  }

private:
  void Run()
  {
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (m_Wake.wait_for(lock, std::chrono::seconds(2), [this] { return m_bDone; }))
      return;
    m_bFreed = true;
    while (!m_bDone)
    {
      lock.unlock();
      for (int end : {O_WRONLY, O_RDONLY})
      {
        int fd = open(m_sPath.c_str(), end | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
          close(fd);
      }
      lock.lock();
      m_Wake.wait_for(lock, std::chrono::milliseconds(10), [this] { return m_bDone; });
    }
  }

  std::string m_sPath;
  bool m_bMade = false;
  bool m_bFreed = false;
  bool m_bDone = false;
  std::mutex m_Mutex;
  std::condition_variable m_Wake;
  std::thread m_Thread;
};
