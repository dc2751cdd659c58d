#include "platform/soup_http_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <memory>

namespace viri {
namespace {

void applyTimeout(SoupSession* session, double seconds) {
  soup_session_set_timeout(session, static_cast<guint>(std::lround(seconds)));
}

}  // namespace

SoupHttpClient::SoupHttpClient()
    : session_(GObjectPtr<SoupSession>::adopt(soup_session_new())),
      releaseSession_(GObjectPtr<SoupSession>::adopt(soup_session_new())),
      cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
  // Messages to the control center go to loopback only; no proxy may stand in
  // between. Releases come from the internet, through the user's proxy if any.
  g_object_set(session_.get(), "proxy-resolver", nullptr, nullptr);
}

SoupHttpClient::~SoupHttpClient() {
  g_cancellable_cancel(cancellable_.get());
}

void SoupHttpClient::postJson(const std::string& url, const std::string& body, double timeoutSeconds) {
  SoupMessage* message = soup_message_new("POST", url.c_str());
  if (!message) return;
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  soup_message_set_request_body_from_bytes(message, "application/json", bytes);
  g_bytes_unref(bytes);
  // The session time-out applies to every request; all requests here use the same.
  applyTimeout(session_.get(), timeoutSeconds);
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

namespace {

// One download in flight: the message, its body stream and the file it fills.
struct Download {
  GObjectPtr<SoupMessage> message;
  GObjectPtr<GInputStream> body;
  GObjectPtr<GCancellable> cancellable;
  int fd = -1;
  std::filesystem::path destination;
  std::size_t written = 0;
  std::size_t maxBytes = 0;
  std::function<void(HttpDownload)> done;

  void finish(bool complete) {
    int status = message ? static_cast<int>(soup_message_get_status(message.get())) : 0;
    if (fd >= 0) {
      if (complete && ::fsync(fd) != 0) complete = false;
      ::close(fd);
      fd = -1;
    }
    if (!complete) {
      std::error_code ec;
      std::filesystem::remove(destination, ec);
    }
    auto callback = std::move(done);
    const bool cancelled = g_cancellable_is_cancelled(cancellable.get());
    delete this;
    if (!cancelled && callback) callback({complete, status});
  }

  void readNext() {
    g_input_stream_read_bytes_async(
        body.get(), 64 * 1024, G_PRIORITY_DEFAULT, cancellable.get(),
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* d = static_cast<Download*>(data);
          GError* error = nullptr;
          GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
          if (!chunk) {
            g_clear_error(&error);
            d->finish(false);
            return;
          }
          gsize size = 0;
          const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
          if (size == 0) {
            g_bytes_unref(chunk);
            d->finish(true);
            return;
          }
          bool ok = d->written + size <= d->maxBytes;
          for (gsize off = 0; ok && off < size;) {
            const ssize_t n = ::write(d->fd, bytes + off, size - off);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) off += static_cast<gsize>(n);
          }
          g_bytes_unref(chunk);
          if (!ok) {
            d->finish(false);
            return;
          }
          d->written += size;
          d->readNext();
        },
        this);
  }
};

}  // namespace

void SoupHttpClient::get(const std::string& url, const HttpHeaders& headers, double timeoutSeconds,
                         std::function<void(std::optional<std::string> body)> done) {
  SoupMessage* message = soup_message_new("GET", url.c_str());
  if (!message) {
    done(std::nullopt);
    return;
  }
  SoupMessageHeaders* request = soup_message_get_request_headers(message);
  for (const auto& [name, value] : headers) soup_message_headers_replace(request, name.c_str(), value.c_str());
  // Never an answer kept from an earlier request.
  soup_message_headers_replace(request, "Cache-Control", "no-cache");
  soup_message_headers_replace(request, "Pragma", "no-cache");
  applyTimeout(releaseSession_.get(), timeoutSeconds);
  struct Pending {
    std::function<void(std::optional<std::string>)> done;
    GObjectPtr<GCancellable> cancellable;
  };
  auto* pending = new Pending{std::move(done), cancellable_};
  soup_session_send_and_read_async(
      releaseSession_.get(), message, G_PRIORITY_DEFAULT, cancellable_.get(),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> p(static_cast<Pending*>(data));
        GError* error = nullptr;
        GBytes* answer = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
        std::optional<std::string> body;
        if (answer) {
          gsize size = 0;
          const auto* bytes = static_cast<const char*>(g_bytes_get_data(answer, &size));
          body.emplace(bytes ? bytes : "", size);
          g_bytes_unref(answer);
        }
        g_clear_error(&error);
        if (!g_cancellable_is_cancelled(p->cancellable.get())) p->done(std::move(body));
      },
      pending);
  g_object_unref(message);
}

void SoupHttpClient::download(const std::string& url, const std::filesystem::path& destination, std::size_t maxBytes,
                              std::function<void(HttpDownload)> done) {
  SoupMessage* message = soup_message_new("GET", url.c_str());
  const int fd = message ? ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) : -1;
  if (fd < 0) {
    if (message) g_object_unref(message);
    done({false, 0});
    return;
  }
  auto* d = new Download{
      GObjectPtr<SoupMessage>::adopt(message), {}, cancellable_, fd, destination, 0, maxBytes, std::move(done)};
  soup_message_headers_replace(soup_message_get_request_headers(message), "Cache-Control", "no-cache");
  applyTimeout(releaseSession_.get(), 60);
  soup_session_send_async(
      releaseSession_.get(), message, G_PRIORITY_DEFAULT, cancellable_.get(),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* pending = static_cast<Download*>(data);
        GError* error = nullptr;
        GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
        g_clear_error(&error);
        if (!stream) {
          pending->finish(false);
          return;
        }
        pending->body = GObjectPtr<GInputStream>::adopt(stream);
        const int status = static_cast<int>(soup_message_get_status(pending->message.get()));
        if (status < 200 || status > 299) {
          pending->finish(false);
          return;
        }
        pending->readNext();
      },
      d);
}

}  // namespace viri
