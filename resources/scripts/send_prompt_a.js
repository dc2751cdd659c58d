// Places a prompt in the assistant's own composer and presses its send button.
// This first part records the answers already on the page; the prompt is spliced in
// right after it, and the second part does the typing and sending. The program is
// asynchronous: it gives the page's editor time to take a selection made by script.
(async function () {
/*ANSWER_LIST*/
  var before = getAssistantAnswers();
  window.__qenBaseCount = before.length;
  window.__qenBaseText = before.length ? before[before.length - 1] : "";
  window.__qenSendResult1 = "";
  window.__qenSendResult2 = "";
  var promptText = "
