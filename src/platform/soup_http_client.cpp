/*
 * Sends HTTP requests on two libsoup sessions: a plain one for fire-and-forget JSON posts, with
 * proxy resolution turned off, and a release one for https GETs and file downloads. A release
 * request lives as a heap object (PendingGet or Download) that follows its own redirects, checking
 * each one, and deletes itself in finish. All requests share one cancellable that the destructor
 * cancels; their callbacks still run, free the objects and skip the caller's completion. A
 * download streams the body in 64 KiB blocks into a file it creates itself, fsyncs it, and removes
 * it on any failure.
 */
#include "platform/soup_http_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>

namespace viri {
namespace {

// The time-out is set on the whole session and rounded to whole seconds: 2.4 gives 2, 2.5 gives 3.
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
  // Each pending request sees the cancelled flag in its callback, frees itself and never calls its
  // completion.
  g_cancellable_cancel(cancellable_.get());
}

void SoupHttpClient::postJson(const std::string& url, const std::string& body, double timeoutSeconds) {
  SoupMessage* message = soup_message_new("POST", url.c_str());
  // soup_message_new gives null for an address it cannot parse; the post is then dropped without a
  // word, as is any answer or error below.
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

// Release traffic follows at most this many redirects, each to https only.
constexpr int MAX_REDIRECTS = 5;
// libsoup's own parsing flags; the macro is an int in C++.
constexpr auto HTTP_URI_FLAGS = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

// A null address counts as not https; the comparison ignores case, so "HTTPS" passes.
bool isHttps(GUri* uri) {
  const char* scheme = uri ? g_uri_get_scheme(uri) : nullptr;
  return scheme != nullptr && g_ascii_strcasecmp(scheme, "https") == 0;
}

// The parsed address when it is an https one; release traffic carries the feed's
// key and decides what is installed, so nothing else is ever requested.
GUri* httpsAddress(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), HTTP_URI_FLAGS, nullptr);
  if (uri && !isHttps(uri)) {
    g_uri_unref(uri);
    return nullptr;
  }
  return uri;
}

// Where a redirect answer sends the request, when that is an https address; no
// value (nullptr) for any other answer or any other destination. libsoup would
// follow a redirect from https to plain http by itself, so every request is sent
// with SOUP_MESSAGE_NO_REDIRECT and its redirects are followed here.
GUri* httpsRedirect(SoupMessage* message) {
  const guint status = soup_message_get_status(message);
  // 304 is in the 3xx range but names no new place, so it ends the request like any other
  // non-redirect.
  if (!SOUP_STATUS_IS_REDIRECTION(status) || status == SOUP_STATUS_NOT_MODIFIED) return nullptr;
  const char* location = soup_message_headers_get_one(soup_message_get_response_headers(message), "Location");
  if (location == nullptr) return nullptr;
  GUri* next = g_uri_parse_relative(soup_message_get_uri(message), location, HTTP_URI_FLAGS, nullptr);
  if (next && !isHttps(next)) {
    std::fprintf(stderr, "update: refused a redirect away from https\n");
    g_uri_unref(next);
    return nullptr;
  }
  return next;
}

SoupMessage* releaseMessage(GUri* uri, const HttpHeaders& headers) {
  SoupMessage* message = soup_message_new_from_uri("GET", uri);
  soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
  SoupMessageHeaders* request = soup_message_get_request_headers(message);
  // Replacing rather than appending means a repeated caller header keeps its last value, and the
  // two cache headers below override any the caller gave.
  for (const auto& [name, value] : headers) soup_message_headers_replace(request, name.c_str(), value.c_str());
  // Never an answer kept from an earlier request.
  soup_message_headers_replace(request, "Cache-Control", "no-cache");
  soup_message_headers_replace(request, "Pragma", "no-cache");
  return message;
}

// One GET in flight, across its redirects.
struct PendingGet {
  SoupSession* session;
  HttpHeaders headers;
  std::function<void(HttpResponse)> done;
  GObjectPtr<GCancellable> cancellable;
  GObjectPtr<SoupMessage> message;
  int redirects = 0;

  void finish(HttpResponse response) {
    // The object is deleted when finish returns, after done has run, so callers must not touch it
    // after calling finish.
    std::unique_ptr<PendingGet> self(this);
    if (!g_cancellable_is_cancelled(cancellable.get())) done(std::move(response));
  }

  // Takes ownership of uri.
  void send(GUri* uri) {
    message = GObjectPtr<SoupMessage>::adopt(releaseMessage(uri, headers));
    g_uri_unref(uri);
    soup_session_send_and_read_async(
        session, message.get(), G_PRIORITY_DEFAULT, cancellable.get(),
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<PendingGet*>(data);
          GError* error = nullptr;
          GBytes* answer = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
          g_clear_error(&error);
          HttpResponse response;
          if (answer) {
            // A cancelled request finishes with an empty response, which finish then withholds
            // from the caller.
            if (g_cancellable_is_cancelled(p->cancellable.get())) {
              g_bytes_unref(answer);
              p->finish({});
              return;
            }
            if (SOUP_STATUS_IS_REDIRECTION(soup_message_get_status(p->message.get()))) {
              g_bytes_unref(answer);
              // The count goes up before the check, so five redirects are followed and the sixth
              // ends the request with an empty response, as does a redirect with no usable https
              // Location.
              GUri* next = ++p->redirects <= MAX_REDIRECTS ? httpsRedirect(p->message.get()) : nullptr;
              if (next) {
                p->send(next);
              } else {
                p->finish({});
              }
              return;
            }
            gsize size = 0;
            const auto* bytes = static_cast<const char*>(g_bytes_get_data(answer, &size));
            // The body and status are kept for any non-redirect status; telling 404 from 200 is
            // the caller's task. A transport error leaves both at their defaults.
            response.body.emplace(bytes ? bytes : "", size);
            response.status = static_cast<int>(soup_message_get_status(p->message.get()));
            g_bytes_unref(answer);
          }
          p->finish(std::move(response));
        },
        this);
  }
};

// One download in flight: the message, its body stream and the file it fills.
struct Download {
  SoupSession* session;
  GObjectPtr<SoupMessage> message;
  GObjectPtr<GInputStream> body;
  GObjectPtr<GCancellable> cancellable;
  int fd = -1;
  std::filesystem::path destination;
  std::size_t written = 0;
  std::size_t maxBytes = 0;
  std::function<void(HttpDownload)> done;
  int redirects = 0;

  void finish(bool complete) {
    // Read before the message may be released; after a refused redirect the message is already
    // cleared, so the caller sees status 0.
    int status = message ? static_cast<int>(soup_message_get_status(message.get())) : 0;
    if (fd >= 0) {
      // A failed fsync turns success into failure, so the file is removed rather than handed over
      // half on disk.
      if (complete && ::fsync(fd) != 0) complete = false;
      ::close(fd);
      fd = -1;
    }
    if (!complete) {
      std::error_code ec;
      std::filesystem::remove(destination, ec);
    }
    // The callback and the cancelled flag are taken out first, since delete this frees both.
    auto callback = std::move(done);
    const bool cancelled = g_cancellable_is_cancelled(cancellable.get());
    delete this;
    if (!cancelled && callback) callback({complete, status});
  }

  void send(GUri* uri) {
    message = GObjectPtr<SoupMessage>::adopt(releaseMessage(uri, {}));
    g_uri_unref(uri);
    soup_session_send_async(
        session, message.get(), G_PRIORITY_DEFAULT, cancellable.get(),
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
          if (SOUP_STATUS_IS_REDIRECTION(status)) {
            GUri* next = ++pending->redirects <= MAX_REDIRECTS ? httpsRedirect(pending->message.get()) : nullptr;
            // The redirect's own body is dropped unread before the next request.
            pending->body = {};
            if (next) {
              pending->send(next);
            } else {
              pending->message = {};
              pending->finish(false);
            }
            return;
          }
          // Any non-2xx answer fails, and the empty file is removed.
          if (status < 200 || status > 299) {
            pending->finish(false);
            return;
          }
          pending->readNext();
        },
        this);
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
          // A zero-length read marks the end of the stream, the only path to a complete download.
          if (size == 0) {
            g_bytes_unref(chunk);
            d->finish(true);
            return;
          }
          // The cap is checked before anything of the block is written: with maxBytes 100 and 90
          // written, a 20-byte block fails at once.
          bool ok = d->written + size <= d->maxBytes;
          for (gsize off = 0; ok && off < size;) {
            const ssize_t n = ::write(d->fd, bytes + off, size - off);
            // Short writes loop until the whole block is out; EINTR retries, and a write of 0
            // bytes counts as failure.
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
                         std::function<void(HttpResponse)> done) {
  // For an address that is not https, done runs before get returns.
  GUri* uri = httpsAddress(url);
  if (!uri) {
    done({});
    return;
  }
  // Every get on the release session resets its time-out, so a later call with another value also
  // changes it for requests already running.
  applyTimeout(releaseSession_.get(), timeoutSeconds);
  auto* pending = new PendingGet{releaseSession_.get(), headers, std::move(done), cancellable_, {}, 0};
  pending->send(uri);
}

void SoupHttpClient::download(const std::string& url, const std::filesystem::path& destination, std::size_t maxBytes,
                              std::function<void(HttpDownload)> done) {
  GUri* uri = httpsAddress(url);
  // O_EXCL and O_NOFOLLOW make the open fail when the path already exists, even as a symbolic
  // link; the new file is readable by the user only, and no redirect-following starts without it.
  const int fd = uri ? ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) : -1;
  if (fd < 0) {
    if (uri) g_uri_unref(uri);
    done({false, 0});
    return;
  }
  auto* d = new Download{releaseSession_.get(), {}, {}, cancellable_, fd, destination, 0, maxBytes, std::move(done), 0};
  // Downloads always use 60 seconds, whatever the last get set.
  applyTimeout(releaseSession_.get(), 60);
  d->send(uri);
}

}  // namespace viri
