// The HTTP face of the service: routes to the cone search, VOSI and the
// page; limits on what a request may send and how slowly.
#include "http_server.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include "engine/error.h"
#include "engine/spill_dir.h"
#include "page.h"

namespace service {

namespace {

thread_local std::chrono::steady_clock::time_point request_start;

// A request's parameters, names in capitals; the first value of each.
Params request_params(const httplib::Request& req) {
  Params p;
  for (const auto& [name, value] : req.params) {
    std::string key = name;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    p.emplace(key, value);
  }
  return p;
}

void send(httplib::Response& res, const Response& r) {
  res.status = r.status;
  res.set_content(r.body, r.content_type.c_str());
  res.set_header("X-Molvard-Rows", std::to_string(r.rows));
}

std::string now_text() {
  char text[32];
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

}  // namespace

void serve(const ServeOptions& o) {
  std::map<std::string, const ServedStore*> by_name;
  for (const ServedStore& s : o.stores) by_name[s.name] = &s;
  const std::string base_url = "http://" + o.bind + ":" + std::to_string(o.port);

  httplib::Server server;
  const unsigned threads = std::max(1u, o.threads);
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // What a request may send, and how slowly: a client silent for 2 seconds
  // in the middle of a request is cut off (the library has no limit on a
  // whole request's time: a client that sends a byte a second holds a
  // thread until its request line, at most 8 KiB, ends).
  server.set_payload_max_length(64 * 1024);
  server.set_read_timeout(2, 0);
  server.set_write_timeout(30, 0);
  server.set_keep_alive_max_count(100);

  // Which store a request names: a name from the list, never a path.
  auto store_of = [&](const httplib::Request& req) -> const ServedStore* {
    const auto it = by_name.find(req.matches[1].str());
    return it == by_name.end() ? nullptr : it->second;
  };
  auto no_store = [&](httplib::Response& res, const httplib::Request& req) {
    send(res, error_response(404, "no store named " + engine::quoted(req.matches[1].str()) +
                                      " here; the stores are listed at /"));
  };
  const std::string name = "([A-Za-z0-9_.-]+)";
  server.Get("/" + name + "/scs", [&](const httplib::Request& req, httplib::Response& res) {
    const ServedStore* s = store_of(req);
    if (s == nullptr) return no_store(res, req);
    send(res, cone_search(*s, request_params(req), o.limits));
  });
  server.Get("/" + name + "/select", [&](const httplib::Request& req, httplib::Response& res) {
    const ServedStore* s = store_of(req);
    if (s == nullptr) return no_store(res, req);
    send(res, region_select(*s, request_params(req), o.limits));
  });
  server.Get("/" + name + "/availability",
             [&](const httplib::Request& req, httplib::Response& res) {
               if (store_of(req) == nullptr) return no_store(res, req);
               send(res, availability());
             });
  server.Get("/" + name + "/capabilities",
             [&](const httplib::Request& req, httplib::Response& res) {
               const ServedStore* s = store_of(req);
               if (s == nullptr) return no_store(res, req);
               send(res, capabilities(*s, base_url, o.limits));
             });
  server.Get("/" + name + "/page", [&](const httplib::Request& req, httplib::Response& res) {
    const ServedStore* s = store_of(req);
    if (s == nullptr) return no_store(res, req);
    send(res, cone_page(*s, request_params(req), o.limits));
  });
  server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    send(res, front_page(o.stores, base_url));
  });
  // Everything else, and what the library refuses (a request too long, a
  // bad request line): the standard's error, never an empty page.
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;  // a route's own error
    const Response r = error_response(
        res.status, "HTTP " + std::to_string(res.status) +
                        (res.status == 404 ? ": no such resource here; the stores are listed at /"
                                           : ": the request was refused"));
    res.set_content(r.body, r.content_type.c_str());
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        const Response r = error_response(500, "the request could not be answered");
        res.status = 500;
        res.set_content(r.body, r.content_type.c_str());
      });
  // A request is answered and logged on one thread: its start is that
  // thread's.
  server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    request_start = std::chrono::steady_clock::now();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  std::mutex log_lock;
  server.set_logger([&](const httplib::Request& req, const httplib::Response& res) {
    const std::string rows = res.get_header_value("X-Molvard-Rows");
    std::string query = req.path;
    if (!req.params.empty()) {
      char sep = '?';
      for (const auto& [k, v] : req.params) {
        query += sep + k + "=" + v;
        sep = '&';
      }
    }
    for (char& c : query)
      if (static_cast<unsigned char>(c) < 32) c = '?';
    if (query.size() > 300) query = query.substr(0, 300) + "...";
    // A request refused before routing (too long, say) has no start.
    const bool timed = request_start != std::chrono::steady_clock::time_point{};
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - request_start)
            .count();
    request_start = {};
    std::lock_guard<std::mutex> g(log_lock);
    std::fprintf(stderr, "%s %s %s %d rows=%s ms=%.1f\n", now_text().c_str(),
                 req.remote_addr.c_str(), query.empty() ? "-" : query.c_str(), res.status,
                 rows.empty() ? "0" : rows.c_str(), timed ? ms : 0.0);
  });

  // An interrupt (Ctrl-C, SIGTERM) stops the server: the requests under
  // way are answered, then serve returns.
  engine::stop_on_interrupt([&server] { server.stop(); });
  struct Undo {
    ~Undo() { engine::stop_on_interrupt({}); }
  } undo;
  if (!server.bind_to_port(o.bind, o.port)) {
    throw engine::Error(engine::ErrorKind::usage,
                        "cannot listen on " + o.bind + ":" + std::to_string(o.port) +
                            " (in use, or not an address of this machine): give another --port "
                            "or --bind");
  }
  std::fprintf(stderr, "molvard serve: %s/ (%zu %s; Ctrl-C stops)\n", base_url.c_str(),
               o.stores.size(), o.stores.size() == 1 ? "store" : "stores");
  for (const ServedStore& s : o.stores)
    std::fprintf(stderr, "  %s/%s/scs?  (cone search of %s)\n", base_url.c_str(), s.name.c_str(),
                 s.dir.c_str());
  server.listen_after_bind();
}

}  // namespace service
