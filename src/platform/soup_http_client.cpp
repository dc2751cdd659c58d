#include "platform/soup_http_client.h"

#include <cmath>

namespace viri {

SoupHttpClient::SoupHttpClient()
    : session_(GObjectPtr<SoupSession>::adopt(soup_session_new())),
      cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
  // Messages go to loopback only; no proxy may stand in between.
  g_object_set(session_.get(), "proxy-resolver", nullptr, nullptr);
}

SoupHttpClient::~SoupHttpClient() { g_cancellable_cancel(cancellable_.get()); }

void SoupHttpClient::postJson(const std::string& url, const std::string& body, double timeoutSeconds) {
  SoupMessage* message = soup_message_new("POST", url.c_str());
  if (!message) return;
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  soup_message_set_request_body_from_bytes(message, "application/json", bytes);
  g_bytes_unref(bytes);
  // The session time-out applies to every request; all requests here use the same.
  soup_session_set_timeout(session_.get(), static_cast<guint>(std::lround(timeoutSeconds)));
  soup_session_send_and_read_async(
      session_.get(), message, G_PRIORITY_DEFAULT, cancellable_.get(),
      +[](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        GBytes* answer = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
        if (answer) g_bytes_unref(answer);
        if (error) g_error_free(error);
      },
      nullptr);
  g_object_unref(message);
}

}  // namespace viri
