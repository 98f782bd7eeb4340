// A loopback stand-in for Dovrel Sync that benchmarks can send hundreds of megabytes to: bodies
// are read in pieces and thrown away, so neither side waits on the server's memory. It answers
// what a drain and a state refresh ask (projects, records of one folder project, missing files,
// whole files, parts) and nothing else. Plain http on 127.0.0.1 only.
#pragma once

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend.h"
#include "records/json.h"

namespace dovrel::bench {

// One thread accepts connections and hands each to a thread of its own, which reads requests in a
// loop, counts them and writes the text that answer_for picks by method and path. The answers are
// canned except for the records, which come from a FolderBackend that the session threads share
// under folder_mutex_. The constructor returns with the port bound and listening, so sync_url can
// be used at once. The destructor stops the accept thread first, then ends the sessions and waits
// for them.
class SyncSink {
 public:
  // `records_root`/`project` is the shared-folder project whose records the service lists as
  // those of the hosted project `id`; `part_size` is what a parts upload is told.
  SyncSink(std::string id, std::string project, std::filesystem::path records_root,
           std::uint64_t part_size)
      : id_(std::move(id)),
        project_(std::move(project)),
        folder_(std::move(records_root), project_),
        part_size_(part_size) {
    namespace asio = boost::asio;
    // Port 0 lets the system pick a free one; port_ reads it back after the bind.
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    accepting_ = std::thread([this] { accept_loop(); });
  }
  ~SyncSink() {
    // Set before the wake connection, so that accept_loop finds it true when accept returns. The
    // join then ensures that no session is added while the lists below are walked.
    stopping_ = true;
    boost::system::error_code ignored;
    {
      // A connection to ourselves ends the accept call, which then sees that we stop.
      boost::asio::io_context wake_ioc;
      boost::asio::ip::tcp::socket wake(wake_ioc);
      wake.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ignored);
      accepting_.join();
    }
    acceptor_.close(ignored);
    std::lock_guard lock(mutex_);
    // Shutting down ends a read that a session is blocked in; without it the joins would wait for
    // clients to hang up. Sessions never take mutex_, so joining them under the lock can't
    // deadlock.
    for (auto& socket : sockets_)
      socket->shutdown(boost::asio::socket_base::shutdown_both, ignored);
    for (auto& t : sessions_) t.join();
  }

  std::string sync_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
  std::uint64_t bytes_taken() const { return bytes_; }
  std::uint64_t requests() const { return requests_; }

 private:
  void accept_loop() {
    while (!stopping_) {
      auto socket = std::make_shared<boost::asio::ip::tcp::socket>(ioc_);
      boost::system::error_code ec;
      acceptor_.accept(*socket, ec);
      if (ec || stopping_) break;
      socket->set_option(boost::asio::ip::tcp::no_delay(true), ec);
      std::lock_guard lock(mutex_);
      sockets_.push_back(socket);
      sessions_.emplace_back([this, socket] { serve(*socket); });
    }
  }

  void serve(boost::asio::ip::tcp::socket& socket) {
    namespace http = boost::beast::http;
    // Lives across requests, since a read may already have taken in bytes of the next one.
    boost::beast::flat_buffer buffer;
    std::vector<char> chunk(1 << 20);
    for (;;) {
      http::request_parser<http::buffer_body> parser;
      // Beast's default limit on request bodies would otherwise refuse large uploads.
      parser.body_limit(boost::none);
      boost::system::error_code ec;
      http::read_header(socket, buffer, parser, ec);
      if (ec) return;
      const auto& head = parser.get();
      // A client that sends this header may hold its body back until it gets the interim answer.
      if (boost::beast::iequals(head[http::field::expect], "100-continue")) {
        http::response<http::empty_body> go{http::status::continue_, 11};
        http::write(socket, go, ec);
        if (ec) return;
      }
      std::string small;  // bodies of JSON requests, kept; file bytes are dropped
      const bool keep = head.method() != http::verb::put ||
                        head.target().find("/record") != boost::beast::string_view::npos;
      while (!parser.is_done()) {
        parser.get().body().data = chunk.data();
        parser.get().body().size = chunk.size();
        http::read(socket, buffer, parser, ec);
        // need_buffer only says that the chunk is full: the loop offers it again for the rest, so
        // a body of 2.5 MiB takes three passes.
        if (ec == http::error::need_buffer) ec = {};
        if (ec) return;
        // After the read, size holds the room left in the chunk: 1,048,576 minus 748,576 left
        // gives 300,000 bytes read.
        const std::size_t got = chunk.size() - parser.get().body().size;
        bytes_ += got;
        if (keep) small.append(chunk.data(), got);
      }
      // Counted once the body is in and before the answer goes out, so a client that has its
      // answer is already in the figure.
      ++requests_;
      std::string target(head.target());
      std::string answer = answer_for(std::string(head.method_string()), target, small);
      http::response<http::string_body> res{http::status::ok, 11};
      res.set(http::field::content_type, "application/json");
      res.keep_alive(parser.get().keep_alive());
      res.body() = std::move(answer);
      res.prepare_payload();
      http::write(socket, res, ec);
      if (ec || !res.keep_alive()) return;
    }
  }

  // The added "&" closes the last pair, so "?kind=roles&since=0" is cut into "kind=roles" and
  // "since=0", and asking for "since" gives "0". Values aren't percent-decoded, and an absent name
  // gives an empty string.
  static std::string query_value(const std::string& target, const std::string& name) {
    const auto q = target.find('?');
    if (q == std::string::npos) return {};
    std::string rest = target.substr(q + 1) + "&";
    for (std::size_t start = 0, amp; (amp = rest.find('&', start)) != std::string::npos;
         start = amp + 1) {
      std::string piece = rest.substr(start, amp - start);
      if (piece.starts_with(name + "=")) return piece.substr(name.size() + 1);
    }
    return {};
  }

  std::string json(const records::JsonValue& value) {
    auto text = records::to_compact_json(value);
    return text ? *text : "{}";
  }

  std::string answer_for(const std::string& method, const std::string& target,
                         const std::string& body) {
    using records::JsonArray;
    using records::JsonObject;
    const std::string path = target.substr(0, target.find('?'));
    const std::string project = "/v1/projects/" + id_;
    if (method == "GET" && path == "/v1/projects") {
      return json(JsonObject{
          {"projects", JsonArray{JsonObject{{"id", id_}, {"name", project_}, {"role", "owner"}}}},
          {"deleted", JsonArray{}}});
    }
    if (method == "GET" && path == project + "/records") {
      JsonArray out;
      // Everything on the first ask; afterwards nothing changed.
      if (query_value(target, "since") == "0") {
        std::lock_guard lock(folder_mutex_);
        for (auto& r : folder_.read_records(query_value(target, "kind")))
          out.push_back(JsonObject{{"name", r.name}, {"data", r.content}});
      }
      // The cursor is the same each time; a client that sends it back as "since" gets an empty
      // list.
      return json(JsonObject{{"records", std::move(out)}, {"cursor", std::uint64_t(1)}});
    }
    // Every hash asked about is reported missing, whatever was uploaded before, so repeated runs
    // send the same bytes. A body that doesn't parse gets an empty list.
    if (method == "POST" && path == project + "/missing") {
      JsonArray missing;
      auto asked = records::parse_json(body);
      if (asked) {
        if (const auto* files = asked->find("files"); files && files->is_array()) {
          for (const auto& f : files->as_array())
            if (const auto* h = f.find("hash")) missing.push_back(*h);
        }
      }
      return json(JsonObject{{"missing", std::move(missing)}});
    }
    if (method == "POST" && path.ends_with("/parts")) {
      return json(JsonObject{{"upload", "u1"}, {"partSize", part_size_}});
    }
    if (method == "PUT" && path.find("/parts/") != std::string::npos) {
      // The tag comes from the last path segment: ".../parts/7" gives "e7".
      return json(JsonObject{{"etag", "e" + path.substr(path.rfind('/') + 1)}});
    }
    // Other requests, such as a whole-file PUT, get an empty object, still with status 200.
    return "{}";
  }

  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::acceptor acceptor_{ioc_};
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> bytes_{0};
  std::atomic<std::uint64_t> requests_{0};
  std::thread accepting_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<boost::asio::ip::tcp::socket>> sockets_;
  std::vector<std::thread> sessions_;
  std::string id_;
  // Must stay declared before folder_, whose initialiser reads it.
  std::string project_;
  std::mutex folder_mutex_;
  backend::FolderBackend folder_;
  std::uint64_t part_size_;
};

}  // namespace dovrel::bench
