/* MathJax in the preview page. The page script runs in a script world of its own, MathJax in
 * the page's world (its loader adds script elements, which run there), so the two meet in the
 * DOM only:
 *  - the settings come as JSON in <script type="application/json" id="vt-mathjax-config">
 *    ({config, extra, fallback}); "extra" is the user's additional configuration, JSON text that
 *    is merged into the configuration and never run;
 *  - the root element's "data-vt-mathjax" says "loading", then "ready" once MathJax has started
 *    (with a "vt-mathjax-ready" event on the document), and "data-vt-mathjax-config-error" is
 *    set when the extra configuration could not be read;
 *  - an element sent a bubbling "vt-mathjax-typeset" event is typeset, one at a time, and gets a
 *    "vt-mathjax-typeset-done" event when that is over;
 *  - when the configured MathJax (the element "MathJax-script") cannot be loaded, the built-in
 *    copy named by "fallback" is loaded instead.
 * It must come before the MathJax-script element. */
(function () {
  'use strict';
  var root = document.documentElement;
  var holder = document.getElementById('vt-mathjax-config');
  var setup = {};
  try { setup = JSON.parse(holder ? holder.textContent : '{}') || {}; } catch (e) { setup = {}; }
  var config = setup.config && typeof setup.config === 'object' ? setup.config : {};

  function merge(a, b) {
    Object.keys(b).forEach(function (k) {
      var v = b[k];
      if (v && typeof v === 'object' && !Array.isArray(v) && a[k] && typeof a[k] === 'object' &&
          !Array.isArray(a[k])) merge(a[k], v);
      else a[k] = v;
    });
    return a;
  }
  if (typeof setup.extra === 'string' && setup.extra) {
    try {
      var extra = JSON.parse(setup.extra);
      if (!extra || typeof extra !== 'object' || Array.isArray(extra)) throw new Error('not an object');
      merge(config, extra);
    } catch (e) {
      root.setAttribute('data-vt-mathjax-config-error', 'true');
      console.error('Additional MathJax configuration:', e);
    }
  }
  config.startup = config.startup || {};
  config.startup.typeset = false;
  config.startup.ready = function () {
    window.MathJax.startup.defaultReady();
    window.MathJax.startup.promise.then(function () {
      root.setAttribute('data-vt-mathjax', 'ready');
      document.dispatchEvent(new Event('vt-mathjax-ready'));
    });
  };
  window.MathJax = config;
  root.setAttribute('data-vt-mathjax', 'loading');

  var fellBack = false;
  document.addEventListener('error', function (e) {
    var el = e.target;
    if (fellBack || !el || el.id !== 'MathJax-script' || typeof setup.fallback !== 'string' || !setup.fallback)
      return;
    fellBack = true;
    console.warn('MathJax could not be loaded from ' + el.src + '; using the built-in copy');
    var builtIn = document.createElement('script');
    builtIn.id = 'MathJax-script-built-in';
    builtIn.async = true;
    builtIn.src = setup.fallback;
    (document.head || root).appendChild(builtIn);
  }, true);

  // Each typeset TeX formula keeps its source on its container ("data-vt-tex"), which a copy
  // of the page as Markdown writes in its place.
  function markSources(mj, el) {
    var doc = mj.startup && mj.startup.document;
    if (!doc || typeof doc.getMathItemsWithin !== 'function') return;
    doc.getMathItemsWithin(el).forEach(function (item) {
      var box = item.typesetRoot;
      if (!box || !box.setAttribute || !item.inputJax || item.inputJax.name !== 'TeX' || typeof item.math !== 'string')
        return;
      box.setAttribute('data-vt-tex', item.math);
      if (item.display) box.setAttribute('data-vt-display', 'true');
    });
  }

  var queue = Promise.resolve();
  document.addEventListener('vt-mathjax-typeset', function (e) {
    var el = e.target;
    if (!el || el.nodeType !== 1) return;
    queue = queue.then(function () {
      var mj = window.MathJax;
      if (!mj || typeof mj.typesetPromise !== 'function') return null;
      return mj.typesetPromise([el]).then(function () { markSources(mj, el); });
    }).catch(function (error) {
      console.error('MathJax:', error);
    }).then(function () {
      el.dispatchEvent(new Event('vt-mathjax-typeset-done'));
    });
  });
})();
