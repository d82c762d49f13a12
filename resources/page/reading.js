// page/reading.js: Reading tools: highlights, reading mode, book mode and speed read.
// May call: the core layer (core, groups, patching, main, tracking), no other feature.

  // ---- Reading tools: highlights, reading mode, book mode and speed read ----
  // The page keeps the highlights and the modes; the native side asks through the scripts it
  // runs and is told through the bridge (persistReadingModeState, persistBookModeState, the
  // prompts and the share request). A highlight is found again by its id (its "context").
  (function () {
    var MARK = 'vt-reading-highlight';
    var list = [];
    var asked = false;
    var idCounter = 0;
    function l10n(key, fallback) {
      var t = Vantry.config && Vantry.config.readingModeL10n;
      return (t && typeof t[key] === 'string' && t[key]) || fallback;
    }
    function str(v) { return typeof v === 'string' ? v : ''; }
    function newId() { idCounter += 1; return 'h' + Date.now().toString(36) + '-' + idCounter; }
    function clean(h) {
      if (!h || typeof h !== 'object' || typeof h.text !== 'string' || h.text === '') return null;
      return { id: str(h.id) || newId(), text: h.text, comment: str(h.comment), signature: str(h.signature),
               color: str(h.color) || 'yellow', createdAt: str(h.createdAt) };
    }
    function find(context) {
      for (var i = 0; i < list.length; i++) if (list[i].id === context) return i;
      return -1;
    }
    function copy(h) { return JSON.parse(JSON.stringify(h)); }
    function sameHighlight(a, b) {
      return (a.id && a.id === b.id) ||
        (a.text === b.text && a.comment === b.comment && a.signature === b.signature);
    }

    // ---- Painting: the first occurrence of each passage in the wrapper's text ----
    function unpaint() {
      var marks = document.querySelectorAll('mark.' + MARK);
      for (var i = 0; i < marks.length; i++) {
        var m = marks[i], parent = m.parentNode;
        while (m.firstChild) parent.insertBefore(m.firstChild, m);
        parent.removeChild(m);
        parent.normalize();
      }
    }
    function paintOne(root, h) {
      var walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, null);
      var nodes = [], text = '', n;
      while ((n = walker.nextNode())) { nodes.push({ node: n, start: text.length }); text += n.nodeValue; }
      var at = text.indexOf(h.text);
      if (at < 0) return false;
      var end = at + h.text.length;
      for (var i = nodes.length - 1; i >= 0; i--) {
        var s = nodes[i].start, e = s + nodes[i].node.nodeValue.length;
        if (e <= at || s >= end) continue;
        var node = nodes[i].node;
        var from = Math.max(at, s) - s, to = Math.min(end, e) - s;
        if (to < node.nodeValue.length) node.splitText(to);
        var piece = from > 0 ? node.splitText(from) : node;
        var mark = document.createElement('mark');
        mark.className = MARK + (h.comment ? ' vt-has-comment' : '');
        mark.setAttribute('data-vt-highlight', h.id);
        if (h.comment) mark.title = h.comment;
        piece.parentNode.insertBefore(mark, piece);
        mark.appendChild(piece);
      }
      return true;
    }
    function paint() {
      var root = document.getElementById('wrapper') || document.body;
      if (!root) return 0;
      unpaint();
      var orphans = 0;
      for (var i = 0; i < list.length; i++) if (!paintOne(root, list[i])) orphans++;
      return orphans;
    }
    function persist() {
      var rm = Vantry.readingmode;
      var state = { highlights: list.map(copy) };
      if (rm && rm._state) { state.position = rm._state.position; }
      cocoa('persistReadingModeState', JSON.stringify({ readingMode: state }), '');
      pushState();
    }
    function add(text) {
      text = String(text || '').trim();
      if (!text) return null;
      var h = clean({ text: text, signature: str(Vantry.config && Vantry.config.readingHighlightSignature),
                      createdAt: new Date().toISOString() });
      list.push(h);
      paint();
      persist();
      return h;
    }

    var H = Vantry.highlights = Vantry.highlights || {};
    H.getAll = function () { return list.map(copy); };
    H.highlight = function (text) { var h = add(text); return h ? h.id : ''; };
    H.highlightSelection = function () {
      var sel = window.getSelection ? String(window.getSelection()) : '';
      var h = add(sel);
      if (h && !asked && !h.signature) {
        asked = true;
        cocoa('promptReadingHighlightSignature').then(function (name) {
          if (typeof name === 'string' && name) {
            if (Vantry.config) Vantry.config.readingHighlightSignature = name;
            h.signature = name;
            persist();
          }
        });
      }
      return h ? h.id : '';
    };
    H.restore = function (items) {
      list = [];
      (Array.isArray(items) ? items : []).forEach(function (x) { var h = clean(x); if (h) list.push(h); });
      paint();
      pushState();
      return list.length;
    };
    H.remove = function (context) {
      var i = find(context);
      if (i < 0) return false;
      list.splice(i, 1);
      paint();
      persist();
      return true;
    };
    H.clearComment = function (context) {
      var i = find(context);
      if (i < 0) return false;
      list[i].comment = '';
      paint();
      persist();
      return true;
    };
    H.setComment = function (context, comment) {
      var i = find(context);
      if (i < 0) return false;
      list[i].comment = String(comment || '');
      paint();
      persist();
      return true;
    };
    H.openCommentEditor = function (context) {
      var i = find(context);
      if (i < 0) return Promise.resolve(false);
      var h = list[i];
      return cocoa('promptReadingHighlightComment', JSON.stringify({ text: h.text, comment: h.comment }))
        .then(function (answer) {
          if (typeof answer !== 'string') return false;
          return H.setComment(context, answer);
        });
    };
    H.requestShare = function (context) {
      var i = find(context);
      if (i < 0) return false;
      cocoa('shareReadingHighlight', String(document.title || ''), list[i].text);
      return true;
    };
    H.repaintOrphaned = function (options) {
      var orphans = paint();
      if (options && options.persist) persist();
      return orphans;
    };
    H.syncVisibility = function () { paint(); syncIdleVisibility(); };
    // Outside reading mode the highlights show only when asked to; reading mode and print
    // always show them.
    function syncIdleVisibility() {
      styleOnce('vt-idle-highlights-style', '@media screen{html.vt-idle-highlights-hidden ' +
        'body:not(.vt-reading-mode):not(.vtprinting) mark.' + MARK + '{background:transparent!important;' +
        'color:inherit!important;box-shadow:none!important;text-decoration:none!important}}');
      var hide = !!(Vantry.config && Vantry.config.showReadingHighlightsWhenIdle === false);
      document.documentElement.classList.toggle('vt-idle-highlights-hidden', hide);
    }
    var updateConfigForHighlights = Vantry.config.update;
    Vantry.config.update = function (done) {
      return updateConfigForHighlights(function (config) {
        syncIdleVisibility();
        if (typeof done === 'function') done(config);
      });
    };
    H.importMerge = function (file) {
      var incoming = file && Array.isArray(file.highlights) ? file.highlights : [];
      var added = 0, duplicates = 0;
      incoming.forEach(function (x) {
        var h = clean(x);
        if (!h) return;
        for (var i = 0; i < list.length; i++) if (sameHighlight(list[i], h)) { duplicates++; return; }
        list.push(h);
        added++;
      });
      if (added) { paint(); persist(); }
      return { added: added, duplicates: duplicates, total: list.length };
    };
    function annotation(h) {
      var c = h.comment.trim(), s = h.signature;
      if (s && c) return '{>>' + s + ': ' + c + '<<}';
      if (c) return '{>>' + c + '<<}';
      if (s) return '{>>' + s + '<<}';
      return '';
    }
    H.toCriticMarkup = function (items) {
      return (items || []).map(function (h) { return '{==' + h.text + '==}' + annotation(h); }).join('\n\n');
    };
    function esc(t) {
      return String(t).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
    }
    H.toMarkdown = function (items, ctx) {
      ctx = ctx || {};
      var out = ['# ' + (ctx.title || 'Highlights'), ''];
      if (ctx.author) out.push('*' + ctx.author + '*', '');
      (items || []).forEach(function (h) {
        out.push('> ' + h.text.replace(/\n/g, '\n> '));
        if (h.comment) out.push('', h.comment);
        if (h.signature) out.push('', '— ' + h.signature);
        out.push('');
      });
      return out.join('\n');
    };
    H.toPlainText = function (items, ctx) {
      ctx = ctx || {};
      return [ctx.title || 'Highlights', ''].concat((items || []).map(function (h) {
        return h.text + (h.comment ? '\n  ' + h.comment : '') + (h.signature ? '\n  — ' + h.signature : '') + '\n';
      })).join('\n');
    };
    H.toHTML = function (items, ctx) {
      ctx = ctx || {};
      var body = (items || []).map(function (h) {
        return '<blockquote><p>' + esc(h.text) + '</p>' + (h.comment ? '<p class="comment">' + esc(h.comment) + '</p>' : '') +
          (h.signature ? '<p class="signature">— ' + esc(h.signature) + '</p>' : '') + '</blockquote>';
      }).join('\n');
      return '<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>' + esc(ctx.title || 'Highlights') +
        '</title><style>' + String(ctx.css || '') + '</style></head><body><div id="wrapper"><h1>' +
        esc(ctx.title || 'Highlights') + '</h1>\n' + body + '\n</div></body></html>';
    };
    H.toCSV = function (items, ctx) {
      ctx = ctx || {};
      function cell(t) { return '"' + String(t || '').replace(/"/g, '""') + '"'; }
      var rows = ['Highlight,Title,Author,URL,Note,Date'];
      (items || []).forEach(function (h) {
        rows.push([h.text, ctx.title, ctx.author, ctx.url, h.comment, h.createdAt].map(cell).join(','));
      });
      return rows.join('\n');
    };
    H.toJSONExport = function (items, ctx) {
      ctx = ctx || {};
      return JSON.stringify({ format: 'vantry.highlights', formatVersion: 1, title: str(ctx.title), url: str(ctx.url),
                              author: str(ctx.author), exportedAt: str(ctx.exportedAt), highlights: items || [] });
    };

    // The highlight under the pointer for the native context menu.
    var lastWasHighlight = false;
    document.addEventListener('contextmenu', function (e) {
      var mark = e.target && e.target.closest ? e.target.closest('mark.' + MARK) : null;
      if (mark) {
        var i = find(mark.getAttribute('data-vt-highlight'));
        var h = i >= 0 ? list[i] : null;
        lastWasHighlight = true;
        cocoa('setCurrentElement', JSON.stringify({ type: 'readingHighlight', context: h ? h.id : '',
                                                    hasComment: !!(h && h.comment), comment: h ? h.comment : '' }));
      } else if (lastWasHighlight) {
        lastWasHighlight = false;
        cocoa('setCurrentElement', '');
      }
    }, true);

    // ---- Reading mode ----
    var R = Vantry.readingmode = Vantry.readingmode || {};
    R._state = { position: 0, on: false, resumeAsked: false };
    R.active = function () { return R._state.on; };
    function setOn(on) {
      R._state.on = on;
      // The page for reading: a comfortable measure, larger type and more room between lines,
      // with the reading place kept.
      styleOnce('vt-reading-mode-style', '@media screen{body.vt-reading-mode #wrapper{box-sizing:border-box;' +
        'max-width:38em!important;margin-left:auto!important;margin-right:auto!important;' +
        'padding-left:1.5em;padding-right:1.5em;font-size:1.2em;line-height:1.75}' +
        'body.vt-reading-mode #wrapper p{hyphens:auto}}');
      var anchor = readingAnchor();
      if (document.body) document.body.classList.toggle('vt-reading-mode', on);
      if (anchor) window.scrollBy(0, anchor.element.getBoundingClientRect().top - anchor.top);
      pushState();
    }
    function readingAnchor() {
      var wrapper = document.getElementById('wrapper');
      if (!wrapper || window.scrollY <= 0) return null;
      var blocks = wrapper.querySelectorAll('h1,h2,h3,h4,h5,h6,p,li,pre,blockquote,table');
      for (var i = 0; i < blocks.length; i++) {
        var rect = blocks[i].getBoundingClientRect();
        if (rect.height > 0 && rect.bottom > 0) return { element: blocks[i], top: rect.top };
      }
      return null;
    }
    R.toggle = function () {
      if (R._state.on) {
        R._state.position = window.scrollY;
        setOn(false);
        persist();
        return false;
      }
      if (R._state.position > 0 && !R._state.resumeAsked) {
        R._state.resumeAsked = true;
        setOn(true);
        return 'needs-resume';
      }
      setOn(true);
      return true;
    };
    R.hydrateFromState = function (state) {
      var s = state && state.readingMode;
      if (s && typeof s.position === 'number') R._state.position = s.position;
      return true;
    };
    R.resumeStoredPosition = function () { window.scrollTo(0, R._state.position || 0); return true; };
    R.resetPositionToViewport = function () { R._state.position = window.scrollY; persist(); return true; };
    document.addEventListener('keydown', function (e) {
      if (!R._state.on || e.metaKey || e.ctrlKey || e.altKey || !byUser(e)) return;
      if ((e.key === 'h' || e.key === 'H') && String(window.getSelection ? window.getSelection() : '').trim()) {
        e.preventDefault();
        H.highlightSelection();
      }
    });

    // ---- Book mode: the text laid out as pages side by side, one screen (a spread of two
    // pages on a wide window) at a time; the wheel and the keys turn them ----
    var P = Vantry.pager = Vantry.pager || {};
    P.active = false;
    var wheelSum = 0, lastTurn = 0, bookPage = 0, reportTimer = 0;
    styleOnce('vt-book-mode-style', '@media screen{html.vt-book-mode-root,body.vt-book-mode{overflow:hidden!important}' +
      'body.vt-book-mode #wrapper{position:fixed!important;top:0!important;left:0!important;right:auto!important;' +
      'bottom:auto!important;width:100vw!important;max-width:none!important;height:100vh!important;' +
      'margin:0!important;box-sizing:border-box!important;overflow:hidden!important;' +
      'padding:var(--vt-book-pad) var(--vt-book-pad) calc(var(--vt-book-pad) + 1.6em) var(--vt-book-pad)!important;' +
      'column-count:var(--vt-book-columns);column-gap:calc(2 * var(--vt-book-pad));column-fill:auto;' +
      'column-rule:none;transform:none!important}' +
      // Runs laid out later are boxes of a guessed height that no column may break: in book
      // mode they are laid out now, to be cut into pages like the rest.
      'body.vt-book-mode #wrapper vt-group{content-visibility:visible!important;contain:none!important;margin-top:0!important}' +
      'body.vt-book-mode #wrapper img,body.vt-book-mode #wrapper video,body.vt-book-mode #wrapper svg{' +
      'max-width:100%;max-height:calc(100vh - 3 * var(--vt-book-pad));object-fit:contain}' +
      'body.vt-book-mode #wrapper pre,body.vt-book-mode #wrapper table,body.vt-book-mode #wrapper figure,' +
      'body.vt-book-mode #wrapper img{break-inside:avoid}' +
      'body.vt-book-mode #wrapper h1,body.vt-book-mode #wrapper h2,body.vt-book-mode #wrapper h3,' +
      'body.vt-book-mode #wrapper h4{break-after:avoid}' +
      '#vt-book-page{position:fixed;bottom:.5em;left:0;right:0;text-align:center;font:12px sans-serif;' +
      'opacity:.6;pointer-events:none;z-index:99990}}');
    function bookBox() { return document.getElementById('wrapper'); }
    // One screen's width: a turn moves by it, and the columns are sized so that it holds
    // exactly one page or one spread.
    function spreadWidth() {
      var w = bookBox();
      return Math.max(1, (w && w.clientWidth) || window.innerWidth || 1);
    }
    function layoutBook() {
      var root = document.documentElement;
      var width = window.innerWidth || 800;
      var pad = Math.round(Math.min(64, Math.max(16, width * 0.05)));
      root.style.setProperty('--vt-book-pad', pad + 'px');
      root.style.setProperty('--vt-book-columns', width >= 1000 ? '2' : '1');
    }
    P.pageCount = function () {
      var w = bookBox();
      if (!P.active || !w) return 0;
      var pad = parseFloat(getComputedStyle(w).paddingLeft) || 0;
      return Math.max(1, Math.ceil((w.scrollWidth - pad - 1) / spreadWidth()));
    };
    P.currentPage = function () { return P.active ? bookPage + 1 : 0; };
    function showPageNumber() {
      var el = document.getElementById('vt-book-page');
      if (!P.active) {
        if (el && el.parentNode) el.parentNode.removeChild(el);
        return;
      }
      if (!el && document.body) {
        el = document.createElement('div');
        el.id = 'vt-book-page';
        document.body.appendChild(el);
      }
      if (el) el.textContent = 'Page ' + P.currentPage() + ' of ' + P.pageCount();
    }
    function goToPage(index) {
      var w = bookBox();
      if (!w) return;
      bookPage = Math.max(0, Math.min(P.pageCount() - 1, Math.round(Number(index) || 0)));
      w.scrollLeft = bookPage * spreadWidth();
      showPageNumber();
    }
    // The page that holds an element of the text.
    function pageOf(el) {
      var w = bookBox();
      if (!w || !el || !el.getBoundingClientRect) return 0;
      var box = w.getBoundingClientRect();
      return Math.floor((el.getBoundingClientRect().left - box.left + w.scrollLeft) / spreadWidth());
    }
    // The first block of the text in view (the page's top when book mode starts, the page's
    // first line when it ends), so that the reader stays where they were.
    var BLOCKS = 'p,h1,h2,h3,h4,h5,h6,li,pre,blockquote,table,figure,img';
    function firstBlockInView() {
      var w = bookBox();
      if (!w) return null;
      var kids = w.querySelectorAll(BLOCKS), width = window.innerWidth;
      for (var i = 0; i < kids.length; i++) {
        var r = kids[i].getBoundingClientRect();
        if (r.height > 0 && (P.active ? r.right > 0 && r.left < width : r.bottom > 0)) return kids[i];
      }
      return null;
    }
    function reportBook(soon) {
      if (reportTimer) clearTimeout(reportTimer);
      reportTimer = 0;
      var send = function () {
        reportTimer = 0;
        cocoa('persistBookModeState', JSON.stringify({ bookMode: { active: P.active, page: bookPage } }));
        pushState();
      };
      if (soon) reportTimer = setTimeout(send, 400);
      else send();
    }
    function setBook(on, page) {
      var root = document.documentElement;
      if (!document.body || !bookBox() || on === P.active) return P.active;
      if (on) {
        var anchor = firstBlockInView();
        layoutBook();
        P.active = true;
        root.classList.add('vt-book-mode-root');
        document.body.classList.add('vt-book-mode');
        window.scrollTo(0, 0);
        goToPage(typeof page === 'number' ? page : pageOf(anchor));
      } else {
        var first = firstBlockInView();
        bookBox().scrollLeft = 0;
        P.active = false;
        root.classList.remove('vt-book-mode-root');
        document.body.classList.remove('vt-book-mode');
        showPageNumber();
        if (first && first.scrollIntoView) first.scrollIntoView({ block: 'start' });
      }
      return P.active;
    }
    P.toggle = function () {
      setBook(!P.active);
      reportBook(false);
      return P.active;
    };
    // Book mode off (the find and other whole-page tools need the plain page).
    P.destroy = function () {
      if (P.active) P.toggle();
      return P.active;
    };
    P.hydrateFromState = function (state) {
      var s = state && state.bookMode;
      if (!s || !s.active || P.active) return false;
      if (typeof s.page !== 'number' && typeof s.offset === 'number') window.scrollTo(0, s.offset);
      setBook(true, typeof s.page === 'number' ? s.page : undefined);
      if (P.active) reportBook(false);
      return P.active;
    };
    P.turn = function (direction) {
      if (!P.active) {
        window.scrollBy(0, direction * Math.max(1, window.innerHeight - 40));
        return true;
      }
      var before = bookPage;
      goToPage(bookPage + (direction > 0 ? 1 : -1));
      if (bookPage !== before) reportBook(true);
      return bookPage !== before;
    };
    // dx, dy: the wheel's movement (positive: towards the end); 'pass' lets the native side scroll.
    P.noteWheel = function (dx, dy, phase) {
      if (!P.active) return 'pass';
      if (phase === 'begin') wheelSum = 0;
      var n = Number(dy) || 0;
      if (Math.abs(Number(dx) || 0) > Math.abs(n)) n = Number(dx) || 0;
      wheelSum += n;
      var now = Date.now();
      if (Math.abs(wheelSum) < 40 || now - lastTurn < 350) return 'hold';
      P.turn(wheelSum > 0 ? 1 : -1);
      wheelSum = 0;
      lastTurn = now;
      return 'turned';
    };
    // The reader's keys turn the pages while book mode is on (not while typing in a field).
    document.addEventListener('keydown', function (e) {
      if (!P.active || e.defaultPrevented || e.ctrlKey || e.metaKey || e.altKey) return;
      var t = e.target;
      if (t && (t.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(t.tagName || ''))) return;
      var step = 0;
      if (e.key === 'ArrowRight' || e.key === 'ArrowDown' || e.key === 'PageDown' || (e.key === ' ' && !e.shiftKey)) step = 1;
      else if (e.key === 'ArrowLeft' || e.key === 'ArrowUp' || e.key === 'PageUp' || (e.key === ' ' && e.shiftKey)) step = -1;
      else if (e.key === 'Home') step = -Infinity;
      else if (e.key === 'End') step = Infinity;
      if (!step) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      if (isFinite(step)) P.turn(step);
      else {
        goToPage(step > 0 ? P.pageCount() - 1 : 0);
        reportBook(true);
      }
    }, true);
    window.addEventListener('resize', function () {
      if (!P.active) return;
      layoutBook();
      goToPage(bookPage);
    });
    // New text in place keeps the page, as far as the text still reaches.
    Vantry.hooks.register('update', function () { if (P.active) goToPage(bookPage); });

    // ---- Speed read: one word at a time in an overlay ----
    var S = Vantry.speedread = Vantry.speedread || {};
    var words = [], index = 0, timer = null, paused = false, box = null;
    var wpm = 300;
    function showWord() {
      if (!box) return;
      box.textContent = words[index] || '';
    }
    function tick() {
      if (paused) return;
      index++;
      if (index >= words.length) { S.stop(); return; }
      showWord();
    }
    function restart() {
      if (timer) clearInterval(timer);
      timer = setInterval(tick, Math.round(60000 / wpm));
    }
    function start(text) {
      words = String(text || '').split(/\s+/).filter(function (w) { return w; });
      if (!words.length || !document.body) return false;
      index = 0;
      paused = false;
      wpm = Number(Vantry.config && Vantry.config.readingSpeed) || wpm;
      box = document.createElement('div');
      box.id = 'vt-speedread';
      box.style.cssText = 'position:fixed;left:0;right:0;top:40%;text-align:center;font-size:2.4em;' +
        'background:rgba(255,255,255,.95);color:#222;padding:.6em;z-index:99997';
      document.body.appendChild(box);
      showWord();
      restart();
      pushState();
      return true;
    }
    S.active = function () { return !!box; };
    // The document's text, from the first block in view when speed reading is to start at
    // the scroll position.
    function readingText() {
      var root = document.getElementById('wrapper') || document.body;
      if (!root) return '';
      var anchor = Vantry.config && Vantry.config.syncSpeedReadWithScrollPosition ? readingAnchor() : null;
      if (!anchor) {
        if (Vantry.util && Vantry.util.wholeLists) Vantry.util.wholeLists();
        return root.innerText;
      }
      var range = document.createRange();
      range.setStartBefore(anchor.element);
      range.setEnd(root, root.childNodes.length);
      return range.toString();
    }
    S.toggle = function () {
      if (box) { S.stop(); return false; }
      return start(readingText());
    };
    // Started by the application (the reader's service or launch): the whole document, once.
    S.start = function () {
      if (box) return true;
      return start(readingText());
    };
    S.startFromSelection = function () {
      var sel = window.getSelection ? String(window.getSelection()) : '';
      if (box) S.stop();
      return start(sel);
    };
    S.stop = function () {
      if (timer) clearInterval(timer);
      timer = null;
      if (box && box.parentNode) box.parentNode.removeChild(box);
      box = null;
      pushState();
      return true;
    };
    S.faster = function () { wpm = Math.min(1500, wpm + 50); if (timer) restart(); return wpm; };
    S.slower = function () { wpm = Math.max(50, wpm - 50); if (timer) restart(); return wpm; };
    S.pauseToggle = function () { paused = !paused; return paused; };
  })();


