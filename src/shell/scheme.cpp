// The page's scheme: GET serves the page's files from the program's table; POST /ipc/<name> is a
// command call, answered from the worker that ran it. Only the window's main page of our own
// origin may call.
#include <libsoup/soup.h>

#include <string>

#include "assets/assets.h"
#include "records/json.h"
#include "shell/window.h"

namespace dovrel::shell {
namespace {

// 512 shifted by 20 bits is 512 MiB, or 536,870,912 bytes.
constexpr std::size_t kMaxBody = 512u << 20;  // a call's payload; audio can be large

void finish(WebKitURISchemeRequest* request, int status, std::string_view type, std::string body) {
  // The body moves to the heap because WebKit may read the stream after this function has
  // returned. The bytes object owns it and deletes it once the last reference is gone.
  auto* owned = new std::string(std::move(body));
  const gsize size = owned->size();
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream holds its own reference to the bytes, so only ours is dropped here.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  // A string_view need not end in a zero byte, which the C calls below require.
  const std::string content_type(type);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // The page reads the type of an answer from its headers (raw bytes or JSON).
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  // The response takes ownership of the headers, so they are not released here, unlike the
  // response and the stream.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Reads the whole body into memory. A request without a body gives an empty string, which
// call_command treats as an empty JSON object.
std::string read_body(WebKitURISchemeRequest* request, bool& too_big) {
  std::string body;
  too_big = false;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  char buffer[64 * 1024];
  for (;;) {
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buffer, static_cast<std::size_t>(n));
    // Checked after each chunk, so a body of exactly the limit passes and the buffer never exceeds
    // it by more than 64 KiB. The partial body is returned with too_big set and must not be used.
    if (body.size() > kMaxBody) {
      too_big = true;
      break;
    }
  }
  g_object_unref(stream);
  return body;
}

// A call from the window's own page: its view, showing a page of our origin, and a request that
// says it comes from there. WebKit leaves the Origin header out of same-origin calls; one that is
// present must be ours.
bool from_our_page(WebKitURISchemeRequest* request) {
  // The closing slash matters: without it, a longer origin that merely begins with the same text
  // would match the prefix checks.
  const std::string ours = std::string(kOrigin) + "/";
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (!view || view != main_window().view) return false;
  const char* shown = webkit_web_view_get_uri(view);
  if (!shown || !std::string_view(shown).starts_with(ours)) return false;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return false;
  const char* origin = soup_message_headers_get_one(headers, "Origin");
  if (origin && std::string_view(origin) != kOrigin) return false;
  const char* referer = soup_message_headers_get_one(headers, "Referer");
  // Unlike Origin, the Referer must be present; a call without one is refused.
  return referer && std::string_view(referer).starts_with(ours);
}

// The caller is checked before the body is read, so a refused call costs no memory and no parsing.
// Refusals are answered here at once; an accepted call is answered later from the dispatcher's
// callback.
void call_command(WebKitURISchemeRequest* request, std::string name) {
  if (!from_our_page(request))
    return finish(request, 403, "text/plain; charset=utf-8",
                  "Only Dovrel's own page can call its commands.");
  bool too_big = false;
  std::string body = read_body(request, too_big);
  if (too_big)
    return finish(request, 413, "text/plain; charset=utf-8", "That is too much to send.");
  commands::Payload payload;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* type = headers ? soup_message_headers_get_one(headers, "Content-Type") : nullptr;
  // The prefix test also accepts a type followed by parameters. Every other type, or none, is
  // parsed as JSON.
  if (type && std::string_view(type).starts_with("application/octet-stream")) {
    payload = commands::RawBytes{std::move(body)};
  } else {
    auto parsed = records::parse_json(body.empty() ? "{}" : body);
    if (!parsed) return finish(request, 400, "text/plain; charset=utf-8", parsed.error().text());
    payload = std::move(parsed).value();
  }
  // The answer comes after handle has returned, so the request needs a reference of its own. It is
  // dropped after finish, which means the callback has to run exactly once.
  g_object_ref(request);
  main_window().dispatcher->invoke_handler(name, std::move(payload), [request](commands::Answer a) {
    // WebKit objects belong to the main thread, so the worker only hands the answer over. The
    // lambda is mutable so that the body, which may be large, is moved and not copied.
    on_main_thread([request, a = std::move(a)]() mutable {
      using Kind = commands::Answer::Kind;
      if (a.kind == Kind::Json)
        finish(request, 200, "application/json", std::move(a.body));
      else if (a.kind == Kind::Bytes)
        finish(request, 200, "application/octet-stream", std::move(a.body));
      else
        finish(request, 400, "text/plain; charset=utf-8", std::move(a.body));
      g_object_unref(request);
    });
  });
}

void serve_file(WebKitURISchemeRequest* request, std::string path) {
  // The root address stands for the start page; other paths are looked up in the table just as
  // they came.
  if (path == "/" || path.empty()) path = "/index.html";
  auto content = assets::read(path);
  if (!content) return finish(request, 404, "text/plain; charset=utf-8", "Not found.");
  finish(request, 200, assets::content_type(path), std::move(*content));
}

void handle(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string p = path ? path : "/";
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const bool post = method && std::string_view(method) == "POST";
  // Only a POST is a command call; a GET under /ipc/ goes on to the file lookup.
  if (p.starts_with("/ipc/") && post) {
    // Skips the five characters of "/ipc/" and decodes the rest: "/ipc/a%20b" names the command "a
    // b". A malformed escape gives null, which becomes an empty name. The result is copied before
    // it is freed.
    char* name = g_uri_unescape_string(p.c_str() + 5, nullptr);
    std::string command = name ? name : "";
    g_free(name);
    return call_command(request, std::move(command));
  }
  serve_file(request, std::move(p));
}

}  // namespace

void register_scheme(WebKitWebContext* context) {
  const std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), handle, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure means WebKit doesn't treat the scheme as insecure content. CORS permits requests to it
  // from scripts, while from_our_page still decides on each command call.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace dovrel::shell
