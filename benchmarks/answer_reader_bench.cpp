// How long one read of the answer-reader program blocks the page's main thread on a
// conversation with many earlier answers, measured inside real WebKitGTK. Prints the
// median and the worst of many reads, for a page at rest and for a page whose last
// answer grows between reads (as while a reply streams in, which forces a layout).
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "conversation/page_programs.h"
#include "platform/webkit_web_engine.h"
#include "webkit_test_support.h"

using namespace viri;

namespace {

std::string conversationPage(int answers) {
  std::string html = "<!doctype html><meta charset=utf-8><title>Vantrel</title><main id=thread>";
  for (int i = 0; i < answers; ++i) {
    html += "<article class='message-row self'><div class='message-bubble'>Question " + std::to_string(i) +
            "?</div></article>";
    html += "<article class='message-row' data-message-author-role='assistant'><div class='message-bubble'><p>Answer " +
            std::to_string(i) +
            ": a paragraph of ordinary length, with a list of points and some detail, the way an assistant writes "
            "when it explains something to a user who asked a plain question.</p><ul><li>one</li><li>two</li></ul>"
            "</div></article>";
  }
  html += "</main><div class='ProseMirror' contenteditable=true aria-label='Message'></div>";
  return html;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  const int answers = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int reads = 60;

  {
    test::WebKitHarness harness(std::make_shared<test::CountingDelegate>());
    test::PageServer server;
    server.pages["/ravo/bench"] = {conversationPage(answers)};
    if (!harness.load(server.url("/ravo/bench"))) return 1;

    const std::string timed =
        "(function () { const grow = GROW; if (grow) { const b = "
        "document.querySelectorAll('.message-bubble'); b[b.length - 1].append(' more'); } "
        "const t0 = performance.now(); const r = " +
        answerReaderProgram() + "; return String(performance.now() - t0) + '|' + r.length; })()";
    for (const bool grow : {false, true}) {
      std::string script = timed;
      script.replace(script.find("GROW"), 4, grow ? "true" : "false");
      std::vector<double> ms;
      for (int i = 0; i < reads; ++i) {
        auto out = harness.runProgram(script);  // In the program's own world, as the program reads.
        if (!out.value) return 2;
        ms.push_back(std::stod(out.value->substr(0, out.value->find('|'))));
      }
      std::printf("answer reader, %d earlier answers, %s: median %.2f ms, p95 %.2f ms, worst %.2f ms (%d reads)\n",
                  answers, grow ? "last answer growing" : "page at rest", percentile(ms, 0.5), percentile(ms, 0.95),
                  percentile(ms, 1.0), reads);
    }
  }
  return 0;
}
