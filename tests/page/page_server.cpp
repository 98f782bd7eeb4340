// The page tests' stand-in for the window: serves the page's files from the program's own table,
// takes the page's command calls into the real dispatcher and command bodies, and sends events
// as server-sent events. Tests queue the answers of the native pickers and read what the opener
// was asked to open through /test/ addresses, and move the computer's clock on. Binds 127.0.0.1 on
// a free port and prints "listening on http://127.0.0.1:PORT/" as its first line; settings come
// from DOVREL_CONFIG_DIR.
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <condition_variable>
#include <deque>
#include <future>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/app.h"
#include "assets/assets.h"
#include "commands/commands.h"
#include "platform/platform.h"
#include "records/json.h"
#include "sync/sync.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using dovrel::records::JsonArray;
using dovrel::records::JsonValue;

std::string compact(const JsonValue& value) {
  return dovrel::records::to_compact_json(value).value();
}

// Pickers answer from queues the tests fill; an empty queue is a cancelled picker.
class ScriptedDesktop : public dovrel::commands::Desktop {
 public:
  std::optional<std::filesystem::path> pick_folder(
      const std::optional<std::filesystem::path>& start) override {
    std::lock_guard<std::mutex> lock(mutex_);
    asked_.push_back(start ? JsonValue(start->string()) : JsonValue());
    if (folders_.empty()) return std::nullopt;
    auto answer = folders_.front();
    folders_.pop_front();
    return answer;
  }
  std::optional<std::vector<std::filesystem::path>> pick_files(
      std::string_view, const std::vector<std::string>&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (files_.empty()) return std::nullopt;
    auto answer = files_.front();
    files_.pop_front();
    return answer;
  }
  dovrel::Status open(std::string_view path_or_url) override {
    std::lock_guard<std::mutex> lock(mutex_);
    opened_.push_back(JsonValue(path_or_url));
    return {};
  }

  // [path or null, ...] for the folder picker; [[path, ...] or null, ...] for the file picker.
  void queue(const JsonValue& answers, bool files) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const JsonValue& a : answers.as_array()) {
      if (!files) {
        folders_.push_back(a.is_string() ? std::optional<std::filesystem::path>(a.as_string())
                                         : std::nullopt);
        continue;
      }
      if (!a.is_array()) {
        files_.push_back(std::nullopt);
        continue;
      }
      std::vector<std::filesystem::path> paths;
      for (const JsonValue& p : a.as_array()) paths.emplace_back(p.as_string());
      files_.push_back(std::move(paths));
    }
  }
  std::string seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return compact(JsonValue(dovrel::records::JsonObject{{"opened", opened_}, {"asked", asked_}}));
  }

 private:
  std::mutex mutex_;
  std::deque<std::optional<std::filesystem::path>> folders_;
  std::deque<std::optional<std::vector<std::filesystem::path>>> files_;
  JsonArray opened_;
  JsonArray asked_;
};

// Every open event stream gets every event from the moment it connected.
class EventHub {
 public:
  struct Stream {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::string> pending;
    bool closed = false;
  };

  std::shared_ptr<Stream> join() {
    auto s = std::make_shared<Stream>();
    std::lock_guard<std::mutex> lock(mutex_);
    streams_.push_back(s);
    return s;
  }
  void leave(const std::shared_ptr<Stream>& s) {
    std::lock_guard<std::mutex> lock(mutex_);
    streams_.remove(s);
  }
  void emit(std::string_view event, std::string_view payload) {
    std::string data =
        "{\"event\":" + compact(JsonValue(event)) + ",\"payload\":" + std::string(payload) + "}";
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& s : streams_) {
      std::lock_guard<std::mutex> held(s->mutex);
      s->pending.push_back(data);
      s->ready.notify_one();
    }
  }

 private:
  std::mutex mutex_;
  std::list<std::shared_ptr<Stream>> streams_;
};

struct Server {
  dovrel::app::App app{dovrel::app::load_settings_with_env()};
  ScriptedDesktop desktop;
  EventHub events;
  dovrel::commands::Dispatcher dispatcher{app, desktop};
  std::string origin;
};

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

Response answer(const Request& req, http::status status, std::string_view type, std::string body) {
  Response res(status, req.version());
  res.set(http::field::content_type, type);
  res.set(http::field::cache_control, "no-store");
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

Response call_command(Server& server, const Request& req, std::string_view name) {
  // Only the page of this server's own origin may call the commands.
  auto origin = req.find(http::field::origin);
  if (origin == req.end() || origin->value() != server.origin)
    return answer(req, http::status::forbidden, "text/plain; charset=utf-8",
                  "Only Dovrel's own page can call its commands.");
  dovrel::commands::Payload payload;
  auto type = req.find(http::field::content_type);
  if (type != req.end() && type->value().starts_with("application/octet-stream")) {
    payload = dovrel::commands::RawBytes{req.body()};
  } else {
    auto parsed = dovrel::records::parse_json(req.body().empty() ? "{}" : req.body());
    if (!parsed)
      return answer(req, http::status::bad_request, "text/plain; charset=utf-8",
                    parsed.error().text());
    payload = std::move(parsed).value();
  }
  auto promise = std::make_shared<std::promise<dovrel::commands::Answer>>();
  auto future = promise->get_future();
  server.dispatcher.invoke_handler(name, std::move(payload),
                                   [promise](auto a) { promise->set_value(std::move(a)); });
  dovrel::commands::Answer a = future.get();
  using Kind = dovrel::commands::Answer::Kind;
  if (a.kind == Kind::Json)
    return answer(req, http::status::ok, "application/json", std::move(a.body));
  if (a.kind == Kind::Bytes)
    return answer(req, http::status::ok, "application/octet-stream", std::move(a.body));
  return answer(req, http::status::bad_request, "text/plain; charset=utf-8", std::move(a.body));
}

// The tests' side door: queue picker answers, read what was opened, send events and links.
Response test_control(Server& server, const Request& req, std::string_view what) {
  auto ok = [&] { return answer(req, http::status::ok, "application/json", "null"); };
  if (what == "seen")
    return answer(req, http::status::ok, "application/json", server.desktop.seen());
  auto body = dovrel::records::parse_json(req.body());
  if (!body) return answer(req, http::status::bad_request, "text/plain", body.error().text());
  if (what == "folders" || what == "files") {
    server.desktop.queue(*body, what == "files");
    return ok();
  }
  dovrel::app::LinkActions actions;
  actions.emit = [&](std::string_view e, std::string_view p) { server.events.emit(e, p); };
  if (what == "links") {
    std::vector<std::string> links;
    for (const JsonValue& l : body->as_array()) links.push_back(l.as_string());
    dovrel::app::opened_with(links, actions);
    return ok();
  }
  if (what == "clock") {
    // This computer's clock runs {"ahead": seconds} before the real one from now on, as if the
    // time had passed; the page's own clock is moved by the test's browser clock.
    const JsonValue* ahead = body->find("ahead");
    if (!ahead || !ahead->is_number())
      return answer(req, http::status::bad_request, "text/plain", "clock needs \"ahead\"");
    auto by = std::chrono::seconds(static_cast<std::int64_t>(ahead->as_number()));
    dovrel::platform::detail::exchange_clock(
        [by] { return std::chrono::system_clock::now() + by; });
    return ok();
  }
  if (what == "forget-failures") {
    // As if a while had passed: what the services failed a moment ago no longer holds requests
    // back.
    dovrel::sync::detail::forget_reachability();
    return ok();
  }
  if (what == "emit") {
    const JsonValue* payload = body->find("payload");
    server.events.emit(body->find("event")->as_string(), payload ? compact(*payload) : "null");
    return ok();
  }
  return answer(req, http::status::not_found, "text/plain", "no such test control");
}

void stream_events(Server& server, tcp::socket& socket) {
  std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
      "Connection: close\r\n\r\n: open\n\n";
  boost::system::error_code ec;
  asio::write(socket, asio::buffer(head), ec);
  auto stream = server.events.join();
  while (!ec) {
    std::unique_lock<std::mutex> lock(stream->mutex);
    // A comment every few seconds finds out that the page went away.
    stream->ready.wait_for(lock, std::chrono::seconds(5), [&] { return !stream->pending.empty(); });
    std::string out = stream->pending.empty() ? ": still here\n\n" : "";
    for (const auto& data : stream->pending) out += "data: " + data + "\n\n";
    stream->pending.clear();
    lock.unlock();
    asio::write(socket, asio::buffer(out), ec);
  }
  server.events.leave(stream);
}

Response serve_file(const Request& req) {
  std::string path(req.target().substr(0, req.target().find('?')));
  if (path == "/") path = "/index.html";
  if (path == "/bridge.js")
    return answer(req, http::status::ok, "text/javascript; charset=utf-8",
                  std::string(dovrel::assets::bridge_script()));
  auto content = dovrel::assets::read(path);
  if (!content) return answer(req, http::status::not_found, "text/plain", "not found");
  return answer(req, http::status::ok, dovrel::assets::content_type(path), std::move(*content));
}

void serve(Server& server, tcp::socket socket) {
  beast::flat_buffer buffer;
  for (;;) {
    Request req;
    boost::system::error_code ec;
    http::read(socket, buffer, req, ec);
    if (ec) return;
    std::string_view target = req.target();
    if (req.method() == http::verb::get && target == "/events")
      return stream_events(server, socket);
    Response res;
    if (req.method() == http::verb::post && target.starts_with("/ipc/"))
      res = call_command(server, req, target.substr(5));
    else if (target.starts_with("/test/"))
      res = test_control(server, req, target.substr(6));
    else
      res = serve_file(req);
    http::write(socket, res, ec);
    if (ec || !req.keep_alive()) return;
  }
}

}  // namespace

int main() {
  dovrel::sync::install_hosted_backend();
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  Server server;
  // As the window does at start-up: which ways of signing in the sign-in service offers.
  dovrel::app::fetch_sign_in_methods_in_background();
  // The window's uploader of waiting versions, for the tests that watch an outbox drain by itself.
  if (dovrel::platform::env_unicode("DOVREL_PAGE_OUTBOX").value_or("") == "1") {
    auto hooks = dovrel::app::background_hooks(
        [&server](std::string_view e, std::string_view p) { server.events.emit(e, p); });
    std::thread([&server, hooks] { dovrel::app::outbox_upload_loop(server.app, hooks); }).detach();
  }
  server.origin = "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
  std::cout << "listening on " << server.origin << "/" << std::endl;
  for (;;) {
    tcp::socket socket(io);
    acceptor.accept(socket);
    std::thread([&server, s = std::move(socket)]() mutable {
      serve(server, std::move(s));
    }).detach();
  }
}
