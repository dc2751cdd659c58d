// The HTTP client the store's components share: one-way messages to the local
// control center, the release feed and release downloads. Every completion runs on
// the main thread; requests still running when the client goes away are dropped and
// their completions never run.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace viri {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  // The body of whatever answer arrived, whatever its status; no value when none
  // did (no connection, a refused certificate or redirect, a time-out).
  std::optional<std::string> body;
  // The HTTP status, 0 when no answer arrived.
  int status = 0;
};

struct HttpDownload {
  // Set when the whole body arrived and was written to the destination.
  bool complete = false;
  // The HTTP status, 0 when no answer arrived.
  int status = 0;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends a POST with a JSON body and returns at once. The answer, its status and
  // any failure are ignored; nothing is retried.
  virtual void postJson(const std::string& url, const std::string& body, double timeoutSeconds) = 0;
  // A GET that ignores every cache; `done` gets the answer, or no body when none
  // arrived. Release traffic only: it is https only, redirects included.
  virtual void get(const std::string& url, const HttpHeaders& headers, double timeoutSeconds,
                   std::function<void(HttpResponse)> done) = 0;
  // Streams the body of a GET into a new file at `destination` (never over an
  // existing one), at most `maxBytes` of it. https only, redirects included.
  virtual void download(const std::string& url, const std::filesystem::path& destination, std::size_t maxBytes,
                        std::function<void(HttpDownload)> done) = 0;
};

}  // namespace viri
