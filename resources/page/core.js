// page/core.js: The page script's base: the closure every module of the first part shares (opened
// here, closed by start.js), the bridge call (cocoa), JSON and URI helpers, frame and load timing
// (afterFrame, onLoad, inputWaiting, measured) and the user-gesture test (byUser).
// May call: nothing of ours.

/* Vantry preview page script: the window.Vantry namespace the native side calls, and the page's
 * side of the window.Cocoa bridge. Bridge calls are asynchronous: answers arrive in callbacks.
 * Put together from the modules of resources/page/ (modules.txt) as vantry.min.js; jQuery is
 * a file of its own, loaded before it (see app/preview/BuildPageScript.cmake). */
(function (window, document) {
  'use strict';
  if (window.Vantry && window.Vantry.__ours) return;

  function cocoa(name) {
    var args = Array.prototype.slice.call(arguments, 1);
    var bridge = window.Cocoa;
    if (!bridge || typeof bridge[name] !== 'function') {
      var cb = args.length && typeof args[args.length - 1] === 'function' ? args.pop() : null;
      if (cb) cb(null);
      return Promise.resolve(null);
    }
    return bridge[name].apply(bridge, args);
  }

  function parseJSON(text, fallback) {
    if (typeof text !== 'string' || text === '') return fallback;
    try { return JSON.parse(text); } catch (e) { return fallback; }
  }

  // A stretch of the page's own work since t0, for performance observers (not kept in the
  // page's buffer: a page lives through thousands of saves).
  function measured(name, t0) {
    try {
      performance.measure(name, { start: t0 });
      performance.clearMeasures(name);
    } catch (e) {}
  }

  function decodeSafely(text) {
    try { return decodeURIComponent(text); } catch (e) { return text; }
  }

  // Whether the reader's input (a key, a click, the wheel) waits for the page: work done a
  // slice at a time gives way to it.
  function inputWaiting() {
    var s = navigator.scheduling;
    try { return !!(s && typeof s.isInputPending === 'function' && s.isInputPending()); } catch (e) { return false; }
  }

  // fn once, in a task after the next frame, or after mostMs where no frame comes (a hidden view).
  function afterFrame(fn, mostMs) {
    var done = false;
    function once() {
      if (done) return;
      done = true;
      fn();
    }
    if (typeof window.requestAnimationFrame === 'function')
      window.requestAnimationFrame(function () { setTimeout(once, 0); });
    setTimeout(once, mostMs);
  }

  // The page script may start after the page has loaded (it runs once the document is parsed,
  // in a script world of its own): what waits for the load then runs at once.
  function onLoad(fn) {
    if (document.readyState === 'complete') setTimeout(fn, 0);
    else window.addEventListener('load', fn);
  }

  // An event the user made. The document's own scripts share the DOM and can send clicks and
  // keys of their own to our listeners: what writes the user's files answers the user only
  // (what records or opens asks the user natively first).
  function byUser(e) { return !!e && e.isTrusted === true; }

  // Whether an address, taken as the page's base, names the folder the page itself is in.
  function sameFolderAsPage(href) {
    try {
      return new URL(href, location.href).href === new URL('./', location.href).href;
    } catch (e) {
      return false;
    }
  }

