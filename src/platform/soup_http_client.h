// HttpClient on libsoup 3, asynchronous on the GLib main loop. Requests that are
// still running when the client goes away are cancelled and their completions
// never run. Release requests (get and download) go to https addresses only and
// follow at most five redirects, each to https only; libsoup's own redirect
// handling is off for them, since it follows https to http.
#pragma once

#include <libsoup/soup.h>

#include "conversation/http_client.h"
#include "platform/gobject_ptr.h"

namespace viri {

class SoupHttpClient final : public HttpClient {
 public:
  SoupHttpClient();
  SoupHttpClient(const SoupHttpClient&) = delete;
  SoupHttpClient& operator=(const SoupHttpClient&) = delete;
  ~SoupHttpClient() override;

  void postJson(const std::string& url, const std::string& body, double timeoutSeconds) override;
  void get(const std::string& url, const HttpHeaders& headers, double timeoutSeconds,
           std::function<void(HttpResponse)> done) override;
  void download(const std::string& url, const std::filesystem::path& destination, std::size_t maxBytes,
                std::function<void(HttpDownload)> done) override;

 private:
  GObjectPtr<SoupSession> session_;
  GObjectPtr<SoupSession> releaseSession_;
  GObjectPtr<GCancellable> cancellable_;
};

}  // namespace viri
