// Tells whether the page may have changed since the session probe last read it:
// "1" when its document changed or it has not been read in this document, else "0".
(function () {
  var watch = window.__viriPageWatch;
  return watch && watch.doc === document && !watch.changed ? "0" : "1";
})();
