  // The assistant's answers on the page, oldest first, from the first source that
  // finds any element.
  function getAssistantAnswers() {
    function texts(nodes, read) {
      var out = [];
      for (var i = 0; i < nodes.length; i++) {
        var t = read(nodes[i]);
        if (t) out.push(t);
      }
      return out;
    }
    function inner(el) { return (el.innerText || "").trim(); }
    var nodes = document.querySelectorAll("article.message-row:not(.self) .message-bubble");
    if (nodes.length) return texts(nodes, inner);
    nodes = document.querySelectorAll('[data-conversation-role="assistant"]');
    if (nodes.length) {
      return texts(nodes, function (el) {
        var scope = el.parentElement || el;
        return inner(scope).replace(/^(ChatGPT said:|ChatGPT dijo:|Assistant said:)\s*/i, "").trim();
      });
    }
    nodes = document.querySelectorAll('[data-message-author-role="assistant"]');
    if (nodes.length) return texts(nodes, inner);
    return texts(document.querySelectorAll(".agent-turn, .markdown, .prose"), inner);
  }
