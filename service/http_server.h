// molvard serve: the stores over HTTP (cpp-httplib), each at /NAME/.
#ifndef SERVICE_HTTP_SERVER_H
#define SERVICE_HTTP_SERVER_H

#include <string>
#include <vector>

#include "cone_search.h"

namespace service {

struct ServeOptions {
  std::vector<ServedStore> stores;
  std::string bind = "127.0.0.1";
  int port = 8080;
  unsigned threads = 8;
  Limits limits;
};

// Serves until SIGINT or SIGTERM; returns then, after the requests under
// way are answered. Throws engine::Error (usage) when the address cannot be
// bound. A line per request on standard error: time, client, request,
// status, rows, milliseconds.
void serve(const ServeOptions& options);

}  // namespace service

#endif
