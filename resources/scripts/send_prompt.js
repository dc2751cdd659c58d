// Places a prompt in the assistant's own composer and presses its send button: the
// body of an asynchronous function whose argument `prompt` is the prompt, so the
// text of this program is the same for every prompt and the engine compiles it once.
// It first records the answers already on the page, then types and sends. The program
// is asynchronous: it gives the page's editor time to take a selection made by script.
/*ANSWER_LIST*/
  var promptText = String(prompt);
  var before = getAssistantAnswers();
  window.__qenBaseCount = before.length;
  window.__qenBaseText = before.length ? before[before.length - 1] : "";
  window.__qenSendResult1 = "";
  window.__qenSendResult2 = "";
  var el = document.querySelector('.ProseMirror[aria-label="Message"]') ||
    document.querySelector('.ProseMirror[aria-label="Ask ChatGPT"], #prompt-textarea');
  if (!el) {
    var candidates = document.querySelectorAll('textarea, div[contenteditable="true"]:not([class*="PageDocument"])');
    el = candidates.length ? candidates[candidates.length - 1] : null;
  }
  if (!el) return JSON.stringify({ status: "NO_PROMPT_BOX", title: document.title || "", url: location.href });

  var isField = el.tagName === "TEXTAREA" || el.tagName === "INPUT";
  // A form field's text is its value: its innerText is the value it was created
  // with, which a page that restores a draft leaves behind.
  function currentText() { return ((isField ? el.value : el.innerText) || "").trim(); }
  function collapsed(text) { return text.replace(/\s+/g, " ").trim(); }
  var wanted = collapsed(promptText);
  // The composer holds the prompt and nothing else: an unsent draft of the user's,
  // before or after it, would be sent along.
  function holdsPrompt() { return collapsed(currentText()) === wanted; }

  // Editors take a selection made by script only on the next "selectionchange";
  // a paste dispatched before that lands at the editor's old cursor.
  function selectionTaken() {
    return new Promise(function (resolve) {
      var timer = setTimeout(resolve, 150);
      document.addEventListener("selectionchange", function () {
        clearTimeout(timer);
        setTimeout(resolve, 50);
      }, { once: true });
    });
  }

  // Some editors apply a paste or an inserted text to their page a moment later.
  function applied() { return isField ? null : new Promise(function (resolve) { setTimeout(resolve, 50); }); }

  el.focus();
  var methodUsed = "none";
  try {
    var range = document.createRange();
    range.selectNodeContents(el);
    var selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    if (!isField) await selectionTaken();
    var data = new DataTransfer();
    data.setData("text/plain", promptText);
    el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    await applied();
    if (currentText()) methodUsed = "clipboard-paste";
  } catch (e) {}

  if (!holdsPrompt()) {
    if (isField) {
      var proto = el.tagName === "TEXTAREA" ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      var descriptor = Object.getOwnPropertyDescriptor(proto, "value");
      if (descriptor && descriptor.set) descriptor.set.call(el, promptText); else el.value = promptText;
      el.dispatchEvent(new Event("input", { bubbles: true }));
      el.dispatchEvent(new Event("change", { bubbles: true }));
      methodUsed = "textarea-setter";
    } else {
      try {
        document.execCommand("selectAll");
        if (document.execCommand("insertText", false, promptText)) methodUsed = "execCommand";
      } catch (e) {}
      await applied();
      if (!holdsPrompt()) {
        var escaped = promptText.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
        el.innerHTML = "<p>" + escaped + "</p>";
        el.dispatchEvent(new InputEvent("beforeinput",
          { bubbles: true, cancelable: true, inputType: "insertText", data: promptText }));
        el.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: promptText }));
        methodUsed = "innerHTML-input";
        await applied();
      }
    }
  }

  var composerAria = el.getAttribute("aria-label") || el.id || el.tagName.toLowerCase();
  function result(status) {
    return JSON.stringify({
      status: status,
      methodUsed: methodUsed,
      composerAria: composerAria,
      baseCount: window.__qenBaseCount,
      composerText: currentText().slice(0, 80)
    });
  }
  // Nothing is sent unless the composer holds exactly the prompt.
  if (!holdsPrompt()) return result("NOT_PLACED");

  function triggerSend() {
    if (!holdsPrompt()) return "composer-changed";
    var container = el.closest('[class*="ComposerLayoutRoot"], form') || document;
    var button = container.querySelector('button[aria-label="Send"], button[data-testid="send-button"], ' +
        'button[data-testid="fruitjuice-send-button"], button[aria-label*="Enviar"], button[type="submit"]') ||
      document.querySelector('button[aria-label="Send"], button[data-testid="send-button"]');
    if (button && !button.disabled) {
      button.click();
      return "clicked-btn";
    }
    el.dispatchEvent(new KeyboardEvent("keydown",
      { key: "Enter", code: "Enter", keyCode: 13, which: 13, shiftKey: false, bubbles: true, cancelable: true }));
    return "dispatched-enter";
  }
  // Notes of this prompt's presses only: the program reads them when no answer comes.
  window.__qenSendResult1 = window.__qenSendResult2 = undefined;
  setTimeout(function () { window.__qenSendResult1 = triggerSend(); }, 260);
  setTimeout(function () {
    if (window.__qenSendResult1 !== "clicked-btn" && currentText() && holdsPrompt()) {
      window.__qenSendResult2 = triggerSend();
    }
  }, 750);

  return result("SENT");
