// One-way HTTP messages to the local control center.
#pragma once

#include <string>

namespace viri {

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends a POST with a JSON body and returns at once. The answer, its status and
  // any failure are ignored; nothing is retried.
  virtual void postJson(const std::string& url, const std::string& body, double timeoutSeconds) = 0;
};

}  // namespace viri
