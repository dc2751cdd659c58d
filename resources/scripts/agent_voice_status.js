// Tells whether the web application is still speaking: "PLAYING" or "DONE".
(function () {
  var media = Array.prototype.some.call(document.querySelectorAll("audio, video"), function (m) {
    return !m.paused && !m.ended;
  });
  var stop = Array.prototype.some.call(document.querySelectorAll('button,[role="button"]'), function (b) {
    return b.getAttribute("data-testid") === "voice-stop-turn-action-button";
  });
  return media || stop ? "PLAYING" : "DONE";
})();
