// Presses the assistant's voice-call or dictation button, trying the kinds in order
// of preference. Returns the button's label as it was before the click (a page may
// relabel it at once), "VOICE_CLICKED" for a button without one, or "NO_VOICE_BTN".
// An answer's own read-aloud or stop button is never taken for a call button.
(function () {
  var preferred = [
    'button[aria-label="Start call"]',
    'button[aria-label="Dictate"]',
    'button[data-testid="composer-speech-button"]',
    'button[aria-label*="Voice"]',
    'button[aria-label*="voz"]',
    'button[data-testid*="voice"]'
  ];
  var readAloud = /read aloud|leer en voz alta|lire à voix haute|vorlesen|leggi ad alta voce|ler em voz alta|читать вслух|朗读|大声朗读|読み上げ|소리 내어 읽기/i;
  var answers = '[data-message-author-role="assistant"], article.message-row, .message-bubble, [class*="response-content"]';
  function answerControl(button) {
    var id = button.getAttribute("data-testid") || "";
    if (id === "voice-play-turn-action-button" || id === "voice-stop-turn-action-button") return true;
    if (readAloud.test(button.getAttribute("aria-label") || "") || readAloud.test(button.getAttribute("title") || "")) {
      return true;
    }
    return button.closest(answers) !== null;
  }
  for (var i = 0; i < preferred.length; i++) {
    var buttons = document.querySelectorAll(preferred[i]);
    for (var j = 0; j < buttons.length; j++) {
      if (answerControl(buttons[j])) continue;
      var label = buttons[j].getAttribute("aria-label") || "";
      buttons[j].click();
      return label || "VOICE_CLICKED";
    }
  }
  return "NO_VOICE_BTN";
})();
