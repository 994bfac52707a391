#pragma once
// A work plane of a stage that fills every entry before it reads one: its
// memory is not cleared on allocation. Allocation failure ends the process
// with "Malloc Fail!".

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "pipesim/console.h"

namespace pipesim {

template <class T>
class WorkBuffer {
 public:
  explicit WorkBuffer(size_t count) : count_(count), data_(static_cast<T*>(std::malloc(count ? count * sizeof(T) : 1))) {
    if (!data_) {
      console_printf("Malloc Fail!\n");
      throw RunStopped(kExitModuleFailed);
    }
  }
  WorkBuffer(const WorkBuffer& other) : WorkBuffer(other.count_) {
    std::memcpy(data_, other.data_, count_ * sizeof(T));
  }
  WorkBuffer& operator=(const WorkBuffer&) = delete;
  ~WorkBuffer() { std::free(data_); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  size_t size() const { return count_; }

 private:
  size_t count_;
  T* data_;
};

}  // namespace pipesim
