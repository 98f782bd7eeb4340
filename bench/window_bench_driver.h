// The window benchmark's parts: a virtual display, a home of its own, the page's files copied out
// of the program, projects made with the command line, and a WebKitWebDriver that starts and
// drives a window for each run.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "assets/assets.h"
#include "records/json.h"
#include "support/bench_files.h"
#include "support/command_timing.h"

namespace dovrel::bench::window {

namespace fs = std::filesystem;
namespace http = boost::beast::http;

inline void pause_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::string json_text(const std::string& text) {
  return records::to_compact_json(records::JsonValue(text)).value();
}

inline bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_field, name, state;
  return stat >> pid_field >> name >> state && state != "Z";
}

// The processes the driver started: the browser of the session.
inline std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> kids;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "children");
    for (pid_t kid; in >> kid;) kids.push_back(kid);
  }
  return kids;
}

// When a process started, in milliseconds since the epoch (to the kernel's tick, 10 ms); 0 when
// it can't be told.
inline double started_ms(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  // After the name: state is field 3 and the start time field 22.
  for (int i = 3; i < 22 && fields >> field;) ++i;
  unsigned long long ticks = 0;
  if (!(fields >> ticks)) return 0;
  std::ifstream all("/proc/stat");
  for (std::string key; all >> key;) {
    if (key != "btime") continue;
    double boot = 0;
    all >> boot;
    return (boot + double(ticks) / double(::sysconf(_SC_CLK_TCK))) * 1e3;
  }
  return 0;
}

inline int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Starts a program with its output thrown away; the process id.
inline pid_t spawn(const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  ::dup2(null, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

inline void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// A display of our own when there is none; its number is told through a pipe.
inline pid_t start_xvfb() {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                           "1600x1000x24", "-nolisten", "tcp"});
  ::close(fds[1]);
  std::string number;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (number.empty()) return -1;
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
  return pid;
}

// One WebKitWebDriver for the whole run; each session starts a fresh browser.
class Driver {
 public:
  Driver() : port_(free_port()) {
    pid_ = spawn({"WebKitWebDriver", "--port=" + std::to_string(port_)});
    for (int i = 0; i < 200 && !send(http::verb::get, "/status"); ++i) pause_ms(25);
  }
  ~Driver() { stop(pid_); }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // The answer's "value", or none when the driver can't be reached or refused.
  std::optional<records::JsonValue> send(http::verb verb, const std::string& target,
                                         const std::string& body = "") {
    try {
      boost::asio::io_context io;
      boost::asio::ip::tcp::socket socket(io);
      socket.connect(
          {boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)});
      http::request<http::string_body> request{verb, target, 11};
      request.set(http::field::host, "127.0.0.1");
      request.set(http::field::content_type, "application/json");
      request.body() = body;
      request.prepare_payload();
      http::write(socket, request);
      boost::beast::flat_buffer buffer;
      http::response<http::string_body> response;
      http::read(socket, buffer, response);
      auto parsed = records::parse_json(response.body());
      if (response.result_int() != 200 || !parsed) return std::nullopt;
      const records::JsonValue* value = parsed->find("value");
      return value ? std::optional(*value) : std::optional(records::JsonValue());
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  // Starts `binary` with `args` under a new session; its id, or empty when it didn't start.
  std::string open(const std::string& binary, const std::vector<std::string>& args) {
    std::string list;
    for (const auto& a : args) list += (list.empty() ? "" : ",") + json_text(a);
    auto session = send(http::verb::post, "/session",
                        R"({"capabilities":{"alwaysMatch":{"webkitgtk:browserOptions":{"binary":)" +
                            json_text(binary) + R"(,"args":[)" + list + "]}}}}");
    const records::JsonValue* id = session ? session->find("sessionId") : nullptr;
    return id && id->is_string() ? id->as_string() : std::string();
  }

  std::optional<records::JsonValue> run(const std::string& session, const std::string& script,
                                        bool async = false, const std::string& args = "[]") {
    return send(http::verb::post,
                "/session/" + session + (async ? "/execute/async" : "/execute/sync"),
                R"({"script":)" + json_text(script) + R"(,"args":)" + args + "}");
  }

  // The browser of the session open now.
  pid_t browser() const {
    auto kids = children_of(pid_);
    return kids.empty() ? -1 : kids.front();
  }

  // Ends the session and waits until its browser has gone, so the next run starts alone.
  void close(const std::string& session) {
    const std::vector<pid_t> browsers = children_of(pid_);
    send(http::verb::delete_, "/session/" + session);
    for (pid_t kid : browsers) {
      for (int i = 0; i < 200 && alive(kid); ++i) pause_ms(25);
      if (alive(kid)) ::kill(kid, SIGKILL);
    }
  }

 private:
  int port_;
  pid_t pid_ = -1;
};

}  // namespace dovrel::bench::window
