// A byte sink that fails like a full disk once `room` bytes have been written: shows what
// a writer does when its output breaks halfway.
#pragma once

#include <cstddef>

#include "platform/ByteSink.h"
#include "platform/FileError.h"

namespace kestrello {

class FailingSink : public ByteSink {
 public:
  explicit FailingSink(std::size_t room) : room_(room) {}
  void Write(const void*, std::size_t size) override {
    if (size > room_) throw FileError(kDiskFull);
    room_ -= size;
  }

 private:
  std::size_t room_;
};

}  // namespace kestrello
