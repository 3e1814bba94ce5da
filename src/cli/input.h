// The tool's input files: a named file, or standard input for "-". Read
// front to back, never seeked, so that a pipe, a FIFO, /dev/stdin or a
// process substitution reads as a regular file does.
#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <ios>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>

#include "interruptible_input.h"

namespace orvane::cli {

// A failed read: `reason` is the system's text for it ("Is a directory",
// "Input/output error").
struct InputReadError {
  std::string reason;
};

class Input {
 public:
  // Opens `path` ("-": std::cin's buffer). False with the reason in
  // `problem` when a named file cannot be opened. A named file that can
  // keep a reader waiting (a FIFO, a terminal, a socket) is opened without
  // waiting for a writer and read as standard input is
  // (InterruptibleInput): once `stop` is raised, a wait for a writer or for
  // data ends the input (end of file), so Ctrl-C stops the tool there too.
  bool Open(const std::string& path, std::string& problem, const std::atomic<bool>* stop = nullptr);
  ~Input();

  // How messages name it: 'path', or "the standard input".
  const std::string& Label() const noexcept { return label_; }
  // The size of a regular file in bytes; 0 for anything else.
  std::uint64_t RegularFileSize() const noexcept { return size_; }

  // Up to `count` bytes into `data`; fewer only at the end, or before a
  // failure (which the next call then meets). Throws InputReadError when
  // the read fails (a directory, an I/O error): a failure is never taken
  // for the end of the input.
  std::size_t Read(char* data, std::size_t count);
  // The rest of the input, as Read.
  std::string ReadAll();
  // The stream buffer read from, for a reader of its own (which then reads
  // through ReadSome).
  std::streambuf& Buffer() noexcept { return *buffer_; }

 private:
  std::filebuf file_;
  int fd_ = -1;  // the FIFO, terminal or socket read through waiting_
  std::unique_ptr<InterruptibleInput> waiting_;
  std::streambuf* buffer_ = nullptr;
  std::string label_;
  std::uint64_t size_ = 0;
};

// Up to `count` bytes from `buffer`, as Input::Read. For a stream buffer
// that reports a failed read by throwing std::ios_base::failure (a
// std::filebuf does): the exception becomes an InputReadError.
std::size_t ReadSome(std::streambuf& buffer, char* data, std::size_t count);

}  // namespace orvane::cli
