// The single-instance guard: a Unix-domain socket in a folder private to this user. A message is
// a count and then length-prefixed texts: the working folder first, then the arguments. The
// listener answers one byte once it has taken the message.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "platform/unique_fd.h"

namespace dovrel::platform {
namespace {

namespace fs = std::filesystem;

// Far above any real launch; a message over these is refused unread.
constexpr std::uint32_t kMaxTexts = 1024;
// Limits the sum of the text sizes in one message to 1,048,576 bytes; the count and the length
// prefixes aren't included.
constexpr std::uint32_t kMaxBytes = 1 << 20;
constexpr char kAck = 'k';

fs::path socket_in(const fs::path& folder) {
  return folder / "instance";
}

// False when the path doesn't fit. The terminating zero needs room too, so with Linux's 108-byte
// sun_path the longest path accepted is 107 bytes.
bool make_address(const fs::path& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

// The kernel supplies these credentials, so the answer doesn't depend on anything the other side
// sends. Both forward and serve ask before they exchange data. A failed query counts as a
// stranger.
bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

// Once the time is up, a blocked send or recv fails with EAGAIN, which write_all and read_all
// report as false.
void set_timeout(int fd, int seconds) {
  timeval tv{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a peer that has gone away into an error return; without it SIGPIPE could
    // end the process. One send may take only part of the data, hence the loop.
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool read_all(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the peer closed the connection before all the bytes came, so a cut-off message is
    // a failure. A size of zero never gets here and succeeds, which lets empty texts through.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The length goes out as four bytes in the machine's own order, which is enough because both ends
// of a Unix-domain socket are on the same machine.
bool write_text(int fd, const std::string& text) {
  const auto size = static_cast<std::uint32_t>(text.size());
  return write_all(fd, &size, sizeof size) && write_all(fd, text.data(), text.size());
}

// The texts of one message; none when it breaks the format or the limits.
std::optional<std::vector<std::string>> read_message(int fd) {
  std::uint32_t count = 0;
  // A count of zero is refused because the working folder is always sent; serve takes the first
  // text without checking for one.
  if (!read_all(fd, &count, sizeof count) || count == 0 || count > kMaxTexts) return std::nullopt;
  std::vector<std::string> texts;
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t size = 0;
    if (!read_all(fd, &size, sizeof size)) return std::nullopt;
    // The sum is 64-bit, so adding a 32-bit size can't wrap round the limit, and it is checked
    // before memory is set aside. With 1,000,000 bytes already counted, a text of 48,576 is
    // accepted and one of 48,577 is refused.
    total += size;
    if (total > kMaxBytes) return std::nullopt;
    std::string text(size, '\0');
    if (!read_all(fd, text.data(), size)) return std::nullopt;
    texts.push_back(std::move(text));
  }
  return texts;
}

// On failure the descriptor is invalid and error says why; on success error is 0. bind_socket
// relies on the exact code to tell a leftover socket file from other trouble.
UniqueFd connect_to(const fs::path& socket, int& error) {
  sockaddr_un address;
  error = ENAMETOOLONG;
  if (!make_address(socket, address)) return {};
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) {
    error = errno;
    return {};
  }
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = errno;
    return {};
  }
  error = 0;
  return fd;
}

// Binds the socket; a socket file nobody answers on is left over from a launch that ended, so
// it is replaced.
Result<UniqueFd> bind_socket(const fs::path& socket) {
  sockaddr_un address;
  if (!make_address(socket, address))
    return fail("The folder for Dovrel's running window has too long a path.");
  // The second attempt is for binding again after a leftover file is removed. If bind says the
  // address is in use, a trial connection decides: an answer means a live listener, ECONNREFUSED
  // means nobody is listening and the file can go, and any other error is returned with the file
  // left in place.
  for (int attempt = 0; attempt < 2; ++attempt) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return fail(os_error_text(errno));
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      if (::listen(fd.get(), 8) != 0) return fail(os_error_text(errno));
      return fd;
    }
    if (errno != EADDRINUSE) return fail(os_error_text(errno));
    int error = 0;
    if (connect_to(socket, error).valid()) return fail("Another Dovrel window is starting.");
    if (error != ECONNREFUSED) return fail(os_error_text(error));
    ::unlink(socket.c_str());
  }
  return fail("Another Dovrel window is starting.");
}

}  // namespace

Result<fs::path> instance_folder() {
  fs::path folder;
  auto runtime = env_unicode("XDG_RUNTIME_DIR");
  if (runtime && fs::path(*runtime).is_absolute())
    folder = fs::path(*runtime) / "dovrel";
  else
    folder = fs::path("/tmp") / ("dovrel-" + std::to_string(::getuid()));
  // Only the last folder is created, so its parent must exist. One that is already there is
  // accepted here and judged by the checks below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error_text(errno));
  struct stat st {};
  // lstat doesn't follow a symbolic link, so a link in the folder's place fails the directory
  // test. The mask 077 picks out group and other permissions: 0700 leaves 0 and passes, 0750
  // leaves 050 and is refused.
  if (::lstat(folder.c_str(), &st) != 0) return fail(os_error_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return fail("The folder " + folder.string() + " isn't private to you, so Dovrel won't use it.");
  return folder;
}

// True only when the listener's acknowledgement arrives. Nobody listening, a peer of another user,
// a broken connection and a timeout all give false.
bool SingleInstance::forward(const fs::path& folder, const std::vector<std::string>& args) {
  int error = 0;
  UniqueFd fd = connect_to(socket_in(folder), error);
  if (!fd.valid() || !peer_is_us(fd.get())) return false;
  set_timeout(fd.get(), 5);
  std::error_code ec;
  const std::string cwd = fs::current_path(ec).string();
  // One more than the arguments, for the working folder: two arguments give a count of 3. If the
  // folder can't be read, an empty text takes its place, so the count still holds.
  const auto count = static_cast<std::uint32_t>(args.size() + 1);
  bool sent = write_all(fd.get(), &count, sizeof count) && write_text(fd.get(), cwd);
  for (const auto& arg : args) sent = sent && write_text(fd.get(), arg);
  char ack = 0;
  return sent && read_all(fd.get(), &ack, 1) && ack == kAck;
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::listen(const fs::path& folder,
                                                               OnLaunch on_launch) {
  auto bound = bind_socket(socket_in(folder));
  if (!bound) return bound.failure();
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  std::unique_ptr<SingleInstance> guard(new SingleInstance());
  guard->listen_fd_ = bound->release();
  guard->wake_fd_ = pipe_fds[1];
  guard->socket_ = socket_in(folder);
  guard->wake_read_ = pipe_fds[0];
  guard->on_launch_ = std::move(on_launch);
  // The thread starts last because serve reads the fields set above. It holds a plain pointer,
  // which stays good when the unique_ptr is moved, and the destructor joins the thread before the
  // object goes.
  guard->thread_ = std::thread([g = guard.get()] { g->serve(); });
  return guard;
}

void SingleInstance::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake pipe is looked at first, so a stop request wins over a launch that is waiting at
    // the same moment.
    if (fds[1].revents != 0) return;
    if (!(fds[0].revents & POLLIN)) continue;
    UniqueFd client(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.valid() || !peer_is_us(client.get())) continue;
    set_timeout(client.get(), 2);
    auto texts = read_message(client.get());
    // No acknowledgement is sent for a refused message, so forward returns false at the other end.
    if (!texts) continue;
    std::string cwd = std::move(texts->front());
    texts->erase(texts->begin());
    try {
      // Runs on the serving thread, and the acknowledgement waits for it. A callback that takes
      // longer than the five seconds forward allows makes the sender see a failure.
      on_launch_(std::move(*texts), std::move(cwd));
    } catch (...) {
      // A launch that can't be handed on is dropped; the guard keeps answering.
    }
    write_all(client.get(), &kAck, 1);
  }
}

// The byte in the pipe ends serve's endless poll, and the join also waits for a callback still
// running. The descriptors are closed only after that, since serve uses them until it returns.
SingleInstance::~SingleInstance() {
  if (wake_fd_ >= 0) {
    const char stop = 1;
    (void)!::write(wake_fd_, &stop, 1);
  }
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
  if (wake_read_ >= 0) ::close(wake_read_);
  if (!socket_.empty()) ::unlink(socket_.c_str());
}

}  // namespace dovrel::platform
