// The least a service start can do: read the task file, take the socket and
// answer one request with the file's bytes in a frame, then end. The speed
// driver times it from its start to the answer, beside QVService's start.
// Usage: start_floor <task file> <socket path>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

bool ReadAll(int fd, char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int file = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (file < 0 || ::fstat(file, &st) != 0) return 1;
  const auto size = static_cast<std::uint32_t>(st.st_size);
  std::string frame(4 + size + 1, '\0');
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  if (!ReadAll(file, frame.data() + 4, size)) return 1;
  ::close(file);

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, argv[2], sizeof(address.sun_path) - 1);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener, 16) != 0) {
    return 1;
  }
  const int fd = ::accept(listener, nullptr, nullptr);
  const char ready = 0x06;
  char length[4];
  if (fd < 0 || ::write(fd, &ready, 1) != 1 || !ReadAll(fd, length, 4)) return 1;
  const std::uint32_t request = static_cast<std::uint8_t>(length[0]) | static_cast<std::uint8_t>(length[1]) << 8 |
                                static_cast<std::uint8_t>(length[2]) << 16 |
                                static_cast<std::uint32_t>(static_cast<std::uint8_t>(length[3])) << 24;
  std::string body(request + 1, '\0');
  if (!ReadAll(fd, body.data(), body.size())) return 1;
  for (size_t done = 0; done < frame.size();) {
    const ssize_t n = ::write(fd, frame.data() + done, frame.size() - done);
    if (n <= 0) return 1;
    done += static_cast<size_t>(n);
  }
  char sink[256];
  while (::read(fd, sink, sizeof sink) > 0) {
  }
  ::close(fd);
  ::unlink(argv[2]);
  return 0;
}
