// page/minimap.js: The mini map's page side: capture requests after a render, where the page is
// scrolled to, the status notes.
// May call: the core layer (core, groups, patching, main, tracking), no other feature.

  // ---- Mini map: the page's side of the native strip beside the preview ----
  // The native side draws the thumbnail, the box and the bookmark marks; the page asks for a
  // capture after each render, reports where it is scrolled to and keeps the status notes.
  (function () {
    var bm = Vantry.bookmarks;
    var msg = Vantry.message;
    function noteElement(id, css) {
      var el = document.getElementById(id);
      if (!el && document.body) {
        el = document.createElement('div');
        el.id = id;
        el.style.cssText = css;
        document.body.appendChild(el);
      }
      return el;
    }
    var notes = {};
    var noteTimers = {};
    // sticky: a number of milliseconds after which the note goes; otherwise it stays.
    msg.statusBar = function (text, sticky, key, color) {
      var el = noteElement('vt-status-note', 'position:fixed;bottom:.5em;left:.5em;padding:.2em .6em;' +
        'border-radius:3px;background:rgba(0,0,0,.65);color:#fff;font:12px sans-serif;z-index:99998');
      if (!el) return;
      notes[key || ''] = String(text || '');
      el.style.borderLeft = color ? '3px solid ' + color : '';
      el.textContent = notes[key || ''];
      el.style.display = el.textContent ? 'block' : 'none';
      var k = key || '';
      if (noteTimers[k]) clearTimeout(noteTimers[k]);
      delete noteTimers[k];
      if (text && typeof sticky === 'number' && sticky > 0) {
        var shown = notes[k];
        noteTimers[k] = setTimeout(function () {
          delete noteTimers[k];
          if (notes[k] === shown) msg.clearStatusBar(k);
        }, sticky);
      }
    };
    msg.clearStatusBar = function (key) {
      delete notes[key || ''];
      var el = document.getElementById('vt-status-note');
      if (!el) return;
      var left = Object.keys(notes);
      el.textContent = left.length ? notes[left[left.length - 1]] : '';
      el.style.display = el.textContent ? 'block' : 'none';
    };
    msg.banner = function (text, kind) {
      var el = noteElement('vt-banner', 'position:fixed;top:0;left:0;right:0;padding:.3em;text-align:center;' +
        'background:rgba(250,250,250,.92);color:#333;font:12px sans-serif;z-index:99998');
      if (!el) return;
      el.className = kind || '';
      el.textContent = String(text || '');
      el.style.display = el.textContent ? 'block' : 'none';
    };
    msg.clearBanner = function () { msg.banner(''); };
    Vantry.util.setIndeterminateProgressBar = function (bar, on) {
      if (document.body) document.body.classList.toggle('vt-progress-' + bar, !!on);
    };

    function documentHeight() {
      return Math.max(document.documentElement.scrollHeight, document.body ? document.body.scrollHeight : 0);
    }
    bm.miniMapPath = null;
    bm.createMiniMap = function (path) {
      bm.miniMapPath = path ? String(path) : null;
      if (bm.miniMapPath) bm.update();
    };
    bm.update = function () {
      if (!document.body || !document.body.classList.contains('vtnativeoverlay')) return;
      cocoa('updateMiniMapViewport', window.scrollY, window.innerHeight, documentHeight());
    };
    bm.highlight = function () { bm.update(); };
    bm.scrollToIndex = function (index) {
      var el = document.querySelector('[data-vt-bookmark-index="' + Number(index) + '"]');
      if (el && el.scrollIntoView) el.scrollIntoView({ block: 'center' });
      bm.update();
    };
    bm.restoreAfterSkippedCapture = function () {
      if (bm.miniMapPath) bm.update();
    };
    function mapWanted() {
      return !!Vantry.config.enableMiniMap && Vantry.config.displayMiniMap !== false;
    }
    function requestThumb() {
      if (mapWanted()) cocoa('updateThumb');
    }
    Vantry.hooks.register('update', requestThumb);
    onLoad(function () { Vantry.config.update(requestThumb); });
    var pending = false;
    window.addEventListener('scroll', function () {
      if (pending) return;
      pending = true;
      window.requestAnimationFrame(function () { pending = false; bm.update(); });
    }, { passive: true });
  })();

