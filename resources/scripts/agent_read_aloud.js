// Presses the read-aloud button of the assistant's latest reply.
// Returns "PLAYING", "NO_MESSAGE" or "NO_READ_ALOUD".
// The button may sit beside the reply rather than inside it (a toolbar after the
// message), so the search widens to a few enclosing elements; only a button inside
// the latest reply or after it counts: one before it belongs to an older reply, and
// pressing it would read a stale answer aloud.
(function () {
  var label = /read aloud|leer en voz alta|lire à voix haute|vorlesen|leggi ad alta voce|ler em voz alta|читать вслух|朗读|大声朗读|読み上げ|소리 내어 읽기/i;
  var rows = document.querySelectorAll(
    '[data-message-author-role="assistant"], article.message-row:not(.self), .message-bubble.assistant, [class*="response-content"]');
  if (rows.length === 0) return "NO_MESSAGE";
  var last = rows[rows.length - 1];
  function isReadAloud(el) {
    if (el.getAttribute("data-testid") === "voice-play-turn-action-button") return true;
    return label.test(el.getAttribute("aria-label") || "") || label.test(el.getAttribute("title") || "");
  }
  function belongsToLast(el) {
    return last.contains(el) || (last.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
  }
  var scope = last;
  for (var depth = 0; depth < 6 && scope; depth++) {
    var buttons = scope.querySelectorAll('button,[role="button"]');
    for (var i = 0; i < buttons.length; i++) {
      if (isReadAloud(buttons[i]) && belongsToLast(buttons[i])) {
        buttons[i].click();
        return "PLAYING";
      }
    }
    scope = scope.parentElement;
  }
  return "NO_READ_ALOUD";
})();
