/*
 * Drains buffered bytes to a descriptor or into memory, and turns the first character of a console
 * record into line breaks. Full buffers and flushes both go through drain to write_out, where the
 * first error stops all later output. The console writer keeps a line open until the next output
 * decides how it ends.
 */
#include "io/output.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace quillmere {

void OutputChannel::write_out(const char* bytes, std::size_t size) {
  if (error_ != 0) return;
  if (capturing_) {
    captured_.append(bytes, size);
    return;
  }
  while (size > 0) {
    const ssize_t written = ::write(fd_, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return;
    }
    if (written == 0) {
      // A write that takes nothing sets no errno, so EIO stands in and the loop cannot spin
      // forever.
      error_ = EIO;
      return;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

void OutputChannel::drain() {
  write_out(buffer_.data(), used_);
  // Emptied even after a failed write, so used_ cannot stay at capacity and later puts still have
  // room.
  used_ = 0;
}

void OutputChannel::put_past_the_buffer(std::string_view bytes) {
  drain();
  if (bytes.size() >= buffer_capacity) {
    write_out(bytes.data(), bytes.size());
    return;
  }
  std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

bool OutputChannel::flush() {
  drain();
  return error_ == 0;
}

void ConsoleWriter::end_line() {
  if (line_open_) out_.put('\n');
  line_open_ = false;
}

void ConsoleWriter::write_controlled_record(std::string_view record) {
  const char control = record.empty() ? ' ' : record.front();
  switch (control) {
    case '1':
      end_line();
      out_.put('\f');
      break;
    case '0':
      end_line();
      out_.put('\n');
      break;
    case '+':
      // overprint: back to the start of the open line instead of ending it
      if (line_open_) out_.put('\r');
      break;
    default:
      end_line();
      break;
  }
  if (record.size() > 1) out_.put(record.substr(1));
  line_open_ = true;
}

void ConsoleWriter::write_text(std::string_view text, bool leaves_line_open) {
  end_line();
  out_.put(text);
  line_open_ = leaves_line_open;
}

}  // namespace quillmere
