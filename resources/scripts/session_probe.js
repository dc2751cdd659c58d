// Reads the state of the assistant's page: who is there, whether a prompt can be
// typed, whether a login is asked for, the agent's latest message and picture.
(function () {
  // From this reading on, the first change of the document is noted, for
  // page_changed.js to report; the observer then stops until the next reading.
  var watch = window.__viriPageWatch;
  if (!watch || watch.doc !== document) {
    watch = { doc: document, changed: true, observer: null };
    watch.observer = new MutationObserver(function () {
      watch.changed = true;
      watch.observer.disconnect();
    });
    Object.defineProperty(window, "__viriPageWatch", { value: watch, configurable: true });
  }
  watch.changed = false;
  watch.observer.observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  var host = location.hostname || "";
  var path = location.pathname || "";
  var dotComposer = document.querySelector('.ProseMirror[aria-label="Message"]');
  var prompt = dotComposer || document.querySelector('#prompt-textarea, textarea, [contenteditable="true"]');
  var hasVoiceBtn = !!document.querySelector(
    'button[aria-label="Start call"], button[aria-label="Dictate"], button[aria-label*="Voice"], ' +
    'button[aria-label*="voz"], button[data-testid*="voice"]');
  var loginTexts = ["log in", "iniciar sesión", "sign in"];
  var hasLoginBtn = Array.prototype.some.call(document.querySelectorAll("button, a"), function (el) {
    return loginTexts.indexOf((el.innerText || "").trim().toLowerCase()) >= 0;
  });
  if (host.indexOf("chatgpt.com") >= 0 && path.indexOf("/ravo/") !== 0) {
    var agentButton = Array.prototype.find.call(document.querySelectorAll("button"), function (b) {
      return (b.innerText || "").trim() === "Vantrel";
    });
    if (agentButton) agentButton.click();
  }
  var bubbles = document.querySelectorAll("article.message-row:not(.self) .message-bubble");
  var latest = bubbles.length ? (bubbles[bubbles.length - 1].innerText || "").trim() : "";
  var picture = Array.prototype.find.call(document.querySelectorAll("img"), function (img) {
    return (img.getAttribute("src") || "").indexOf("data:image/png;base64,") === 0;
  });
  return JSON.stringify({
    host: host,
    path: path,
    title: document.title || "",
    hasDotComposer: !!dotComposer,
    hasPrompt: !!prompt,
    hasVoiceBtn: hasVoiceBtn,
    hasLoginBtn: hasLoginBtn,
    bubbleCount: bubbles.length,
    latestBubble: latest,
    b64DataUrl: picture ? picture.getAttribute("src") : ""
  });
})();
