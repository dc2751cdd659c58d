// HttpClient on libsoup 3, asynchronous on the GLib main loop. Requests that are
// still running when the client goes away are cancelled.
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

 private:
  GObjectPtr<SoupSession> session_;
  GObjectPtr<GCancellable> cancellable_;
};

}  // namespace viri
