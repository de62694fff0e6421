#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>

namespace platform {

// A fixed-size ring from one thread to one other: neither side waits, locks or allocates, so the
// real-time side can be either. Storage is taken once, at construction.
//
// Threads: push() and write() on the producing thread only; pop() and read() on the consuming
// thread only (room() on the producing one, empty() on the consuming one); capacity() on either.
template <typename T>
class SpscRing {
 public:
  explicit SpscRing(std::size_t capacity) : size_(capacity + 1), items_(new T[capacity + 1]()) {}
  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  std::size_t capacity() const { return size_ - 1; }
  // How many items write() would take now; producing thread.
  std::size_t room() const {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    return (tail_.load(std::memory_order_acquire) + size_ - head - 1) % size_;
  }

  // Whether anything waits to be read; consuming thread.
  bool empty() const {
    return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_relaxed);
  }

  // False when full; the item is not taken.
  bool push(const T& item) { return write(&item, 1) == 1; }
  // False when empty.
  bool pop(T& item) { return read(&item, 1) == 1; }

  // Takes as many of the `count` items as there is room for; returns how many.
  std::size_t write(const T* items, std::size_t count) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    const std::size_t tail = tail_.load(std::memory_order_acquire);
    const std::size_t room = (tail + size_ - head - 1) % size_;
    const std::size_t n = std::min(count, room);
    const std::size_t first = std::min(n, size_ - head);
    std::copy(items, items + first, items_.get() + head);
    std::copy(items + first, items + n, items_.get());
    head_.store((head + n) % size_, std::memory_order_release);
    return n;
  }

  // Gives up to `count` items; returns how many.
  std::size_t read(T* items, std::size_t count) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t head = head_.load(std::memory_order_acquire);
    const std::size_t held = (head + size_ - tail) % size_;
    const std::size_t n = std::min(count, held);
    const std::size_t first = std::min(n, size_ - tail);
    std::copy(items_.get() + tail, items_.get() + tail + first, items);
    std::copy(items_.get(), items_.get() + (n - first), items + first);
    tail_.store((tail + n) % size_, std::memory_order_release);
    return n;
  }

 private:
  const std::size_t size_;
  std::unique_ptr<T[]> items_;
  alignas(64) std::atomic<std::size_t> head_{0};  // next slot the producer fills
  alignas(64) std::atomic<std::size_t> tail_{0};  // next slot the consumer reads
};

}  // namespace platform
