// The Dot's rendered picture and how far the last appearance change got, as JSON:
// {"state": window.__dotUpdateState, "src": the first PNG data URL picture of the
// page, else the last one the change saw, else ""}.
(function () {
  var src = "";
  var images = document.querySelectorAll("img");
  for (var i = 0; i < images.length; i++) {
    var s = images[i].getAttribute("src") || "";
    if (s.indexOf("data:image/png;base64,") === 0) { src = s; break; }
  }
  if (!src && typeof window.__latestDotMascotB64 === "string") src = window.__latestDotMascotB64;
  var state = typeof window.__dotUpdateState === "string" ? window.__dotUpdateState : "";
  return JSON.stringify({ state: state, src: src });
})();
