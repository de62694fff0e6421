#pragma once

#include <condition_variable>
#include <mutex>

// What two threads share is named by the lock that guards it, and clang checks every touch of it
// (-Wthread-safety, run by scripts/check-threads); other compilers read these as nothing.
#if defined(__clang__)
#define VX_CAPABILITY(name) __attribute__((capability(name)))
#define VX_SCOPED_CAPABILITY __attribute__((scoped_lockable))
#define VX_GUARDED_BY(lock) __attribute__((guarded_by(lock)))
#define VX_REQUIRES(...) __attribute__((requires_capability(__VA_ARGS__)))
#define VX_EXCLUDES(...) __attribute__((locks_excluded(__VA_ARGS__)))
#define VX_ACQUIRE(...) __attribute__((acquire_capability(__VA_ARGS__)))
#define VX_RELEASE(...) __attribute__((release_capability(__VA_ARGS__)))
#define VX_ASSERT_CAPABILITY(x) __attribute__((assert_capability(x)))
#else
#define VX_CAPABILITY(name)
#define VX_SCOPED_CAPABILITY
#define VX_GUARDED_BY(lock)
#define VX_REQUIRES(...)
#define VX_EXCLUDES(...)
#define VX_ACQUIRE(...)
#define VX_RELEASE(...)
#define VX_ASSERT_CAPABILITY(x)
#endif

#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif

namespace platform {

// The frame's thread, which the analysis knows as a capability: a method that only the frame may
// call says VX_FRAME_ONLY, and a caller the analysis sees must be one too, or have taken it with
// onFrameThread(). The frame's entry points, where the analysis cannot follow (the application's
// update and draw), take it that way, which in a debug build also checks at run time that the
// caller is the thread that made the platform's state.
class VX_CAPABILITY("thread") FrameThread {};
extern FrameThread frameThread;
void onFrameThread() VX_ASSERT_CAPABILITY(frameThread);
#define VX_FRAME_ONLY VX_REQUIRES(::platform::frameThread)

// While it lives, ThreadSanitizer neither records nor checks this thread's writes. Only for a
// third-party hand-over between threads that is ordered by barriers the sanitizer cannot see: a
// race it reports there is not ours, and reporting it from inside a JACK callback stalls the client.
class UncheckedWrites {
 public:
  UncheckedWrites() {
#if defined(__SANITIZE_THREAD__)
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
#endif
  }
  ~UncheckedWrites() {
#if defined(__SANITIZE_THREAD__)
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
#endif
  }
  UncheckedWrites(const UncheckedWrites&) = delete;
  UncheckedWrites& operator=(const UncheckedWrites&) = delete;
};

// A mutex the analysis knows by name.
class VX_CAPABILITY("mutex") Mutex {
 public:
  void lock() VX_ACQUIRE() { mutex_.lock(); }
  void unlock() VX_RELEASE() { mutex_.unlock(); }
  std::mutex& native() { return mutex_; }

 private:
  std::mutex mutex_;
};

// Holds a Mutex for a scope; may let go and take it again meanwhile, and a condition variable waits
// on it. Wait in a loop written out (`while (!ready) lock.wait(cv);`): a predicate's lambda is a
// function of its own to the analysis, which cannot see that it runs under the lock.
class VX_SCOPED_CAPABILITY Lock {
 public:
  explicit Lock(Mutex& mutex) VX_ACQUIRE(mutex) : lock_(mutex.native()) {}
  ~Lock() VX_RELEASE() {}
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void unlock() VX_RELEASE() { lock_.unlock(); }
  void lock() VX_ACQUIRE() { lock_.lock(); }
  void wait(std::condition_variable& condition) { condition.wait(lock_); }
  template <typename Time>
  std::cv_status waitUntil(std::condition_variable& condition, const Time& until) {
    return condition.wait_until(lock_, until);
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace platform
