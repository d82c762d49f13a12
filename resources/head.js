/* Loaded first in the head of every preview page: marks the page as script-enabled and offers
   head.ready(fn), which runs fn once the document has been parsed (at once when it already has).
   head.min.js is this file as shipped. */
(function (win, doc) {
  "use strict";
  var queue = [];
  var ready = doc.readyState !== "loading";
  function flush() {
    ready = true;
    while (queue.length) {
      try {
        queue.shift()();
      } catch (e) {
        if (win.console) win.console.error(e);
      }
    }
  }
  if (!ready) doc.addEventListener("DOMContentLoaded", flush, false);
  doc.documentElement.className += (doc.documentElement.className ? " " : "") + "js";
  win.head = {
    ready: function (fn) {
      if (typeof fn !== "function") return;
      if (ready) fn();
      else queue.push(fn);
    }
  };
})(window, document);
