";
  var el = document.querySelector('.ProseMirror[aria-label="Message"]') ||
    document.querySelector('.ProseMirror[aria-label="Ask ChatGPT"], #prompt-textarea');
  if (!el) {
    var candidates = document.querySelectorAll('textarea, div[contenteditable="true"]:not([class*="PageDocument"])');
    el = candidates.length ? candidates[candidates.length - 1] : null;
  }
  if (!el) return JSON.stringify({ status: "NO_PROMPT_BOX", title: document.title || "", url: location.href });

  function currentText() { return (el.innerText || el.value || "").trim(); }
  var head = promptText.slice(0, 8);
  function holdsPrompt() { return currentText().indexOf(head) >= 0; }

  el.focus();
  var methodUsed = "none";
  try {
    var range = document.createRange();
    range.selectNodeContents(el);
    var selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    var data = new DataTransfer();
    data.setData("text/plain", promptText);
    el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    if (currentText()) methodUsed = "clipboard-paste";
  } catch (e) {}

  if (!holdsPrompt()) {
    if (el.tagName === "TEXTAREA" || el.tagName === "INPUT") {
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
      if ((el.innerText || "").trim().indexOf(head) < 0) {
        var escaped = promptText.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
        el.innerHTML = "<p>" + escaped + "</p>";
        el.dispatchEvent(new InputEvent("beforeinput",
          { bubbles: true, cancelable: true, inputType: "insertText", data: promptText }));
        el.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: promptText }));
        methodUsed = "innerHTML-input";
      }
    }
  }

  function triggerSend() {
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
  setTimeout(function () { window.__qenSendResult1 = triggerSend(); }, 260);
  setTimeout(function () {
    if (window.__qenSendResult1 !== "clicked-btn" && currentText() && holdsPrompt()) {
      window.__qenSendResult2 = triggerSend();
    }
  }, 750);

  var composerAria = el.getAttribute("aria-label") || el.id || el.tagName.toLowerCase();
  return JSON.stringify({
    status: "SENT",
    methodUsed: methodUsed,
    composerAria: composerAria,
    baseCount: window.__qenBaseCount,
    composerText: currentText().slice(0, 80)
  });
})();
