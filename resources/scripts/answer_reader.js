// Reads the assistant's latest answer and whether it is still being written.
(function () {
/*ANSWER_LIST*/
  var list = getAssistantAnswers();
  var count = list.length;
  var txt = count ? list[count - 1] : "";
  var turns = document.querySelectorAll("[data-talvt-turn-state]");
  var lastTurnState = turns.length ? (turns[turns.length - 1].getAttribute("data-talvt-turn-state") || "") : "complete";
  var streaming = !!document.querySelector('button[data-testid="stop-button"]') ||
    (lastTurnState !== "" && lastTurnState !== "complete");
  var baseCount = window.__qenBaseCount || 0;
  var baseText = window.__qenBaseText || "";
  return JSON.stringify({
    isNew: count > baseCount || (txt !== "" && txt !== baseText),
    txt: txt,
    streaming: streaming,
    count: count,
    baseCount: baseCount,
    sendResult1: window.__qenSendResult1 || "",
    sendResult2: window.__qenSendResult2 || ""
  });
})();
