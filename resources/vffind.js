// Find in page: every match of a query wrapped in a highlight span, in bounded steps.
// Native code drives it: each call below does one batch and answers what is left, and the
// caller waits 10 ms between batches, so a long page never blocks the view for long.
// Defined once per page; a second definition keeps the first.
(function () {
  'use strict';
  if (window.__vfFind) return;

  // A batch runs for a measured time, not a number of nodes. After each batch that changed
  // the page the engine lays it out again, and on a long page that costs as much as the
  // page is long: a batch at least as long as the engine's own work between two batches
  // keeps the number of layouts from growing with the page. The cap bounds the page's
  // longest pause (a batch and the layout after it: about 0.4 s on a 1 MB page).
  var MIN_BUDGET_MS = 12, MAX_BUDGET_MS = 100, CALLER_DELAY_MS = 10;
  // Characters of page text searched between two looks at the clock.
  var MATCH_WINDOW = 65536;
  var WRAPPER_STYLE = 'display:inline !important;position:static !important;' +
    'margin:0px 0px 0px 0px !important;padding:0px 0px 0px 0px !important;' +
    'opacity:1.0 !important; float:inherit !important; font:inherit !important;';
  var MATCH_STYLE = 'background: -webkit-gradient(linear, 0% 0%, 0% 100%, ' +
    'from(rgba(244, 234, 38, 0.7)), to(rgba(237, 206, 0, 0.7)) ) !important;' + WRAPPER_STYLE;
  var SPACES = /[\t \u00A0\u1680\u2000-\u200A\u202F\u205F\u3000]/g;

  var state = {
    highlighted: [],     // matched texts now highlighted
    clearFrom: 0,        // the next one to restore (shifting a long array moves all the rest)
    matched: [],         // every text node of the page, in document order
    content: '',         // the page text
    queue: null,         // traversal queue (a stack: next node last)
    root: null,          // where the walk started (its siblings are not walked)
    query: '', caseSensitive: false, regex: null,
    matchPos: 0, nodeIndex: 0, collected: null, found: 0,
    toHighlight: null,
    marksFrom: 0,
    selHighlight: {}, selClear: {},
    longestTaskMs: 0,
    budgetMs: MIN_BUDGET_MS, lastEnd: 0,
    // Work done, counted: nodes walked, characters searched, nodes made or restored.
    operations: 0, batches: 0
  };

  // The end of the batch that starts now. The time since the last batch ended, less the
  // caller's wait, is what the engine spent meanwhile; the budget follows it, and shrinks
  // only slowly when a gap happened to hold no frame.
  function startBatch() {
    var now = performance.now();
    if (state.lastEnd) {
      var engine = now - state.lastEnd - CALLER_DELAY_MS;
      state.budgetMs = Math.max(MIN_BUDGET_MS, Math.min(MAX_BUDGET_MS,
        Math.max(engine, state.budgetMs * 0.75)));
    }
    state.batches++;
    return now + state.budgetMs;
  }
  function endBatch(answer) {
    state.lastEnd = performance.now();
    return answer;
  }

  var stepTimes = {};
  function timed(name, fn) {
    return function () {
      var t0 = performance.now();
      var r = fn.apply(null, arguments);
      var dt = performance.now() - t0;
      if (dt > state.longestTaskMs) state.longestTaskMs = dt;
      var st = stepTimes[name] || (stepTimes[name] = { calls: 0, total: 0, max: 0, maxAt: 0 });
      st.calls++; st.total += dt;
      if (dt > st.max) { st.max = dt; st.maxAt = st.calls; }
      return r;
    };
  }

  function normalizeWhitespaces(s) { return s.replace(SPACES, ' '); }

  // Case and width folding that keeps every position: one code unit in, one out.
  var WIDE = /[\uFF01-\uFF5E]/g;
  function fold(s, caseSensitive) {
    WIDE.lastIndex = 0;
    if (WIDE.test(s)) {
      s = s.replace(WIDE, function (c) { return String.fromCharCode(c.charCodeAt(0) - 0xFEE0); });
    }
    if (caseSensitive) return s;
    var low = s.toLowerCase();
    // Lower-casing never merges characters, so an equal length means one for one.
    if (low.length === s.length) return low;
    var out = new Array(s.length);
    for (var i = 0; i < s.length; i++) {
      var one = s.charAt(i).toLowerCase();
      out[i] = one.length === 1 ? one : s.charAt(i);
    }
    return out.join('');
  }

  // ---- selection kept across rewrites ----
  // The user's selection as last reported by the page. Asking the selection itself would
  // make the engine lay the page out first, on every batch of a long page; a Range object
  // needs no layout.
  var userRange = null;
  function trackSelection() {
    try {
      var sel = window.getSelection();
      userRange = sel && sel.rangeCount ? sel.getRangeAt(0) : null;
    } catch (e) { userRange = null; }
  }
  document.addEventListener('selectionchange', trackSelection);
  trackSelection();
  function liveSelection() {
    var r = userRange;
    if (!r || r.collapsed) return null;
    return { startContainer: r.startContainer, startOffset: r.startOffset,
             endContainer: r.endContainer, endOffset: r.endOffset };
  }

  function selectRange(sc, so, ec, eo) {
    try {
      var r = document.createRange();
      r.setStart(sc, so);
      r.setEnd(ec, eo);
      var sel = window.getSelection();
      sel.removeAllRanges();
      sel.addRange(r);
      userRange = r;
    } catch (e) { /* a failed range is ignored */ }
  }

  function expectations(book, live) {
    if (live) {
      book.expectedStart = live.startContainer; book.expectedStartOffset = live.startOffset;
      book.expectedEnd = live.endContainer; book.expectedEndOffset = live.endOffset;
    }
  }

  // Where an offset into the original text lies among the wrapper's pieces.
  function locateInPieces(pieces, offset, atEnd) {
    var total = 0;
    for (var i = 0; i < pieces.length; i++) {
      var len = pieces[i].nodeValue.length;
      if (offset < total + len || (atEnd && offset <= total + len) || i === pieces.length - 1)
        return { node: pieces[i], offset: Math.min(len, Math.max(0, offset - total)) };
      total += len;
    }
    return null;
  }

  function tryToGuessSelection(book) {
    if (liveSelection()) return;
    if (book.expectedStart && book.endContainer)
      selectRange(book.expectedStart, book.expectedStartOffset, book.endContainer, book.endOffset);
    else if (book.startContainer && book.expectedEnd)
      selectRange(book.startContainer, book.startOffset, book.expectedEnd, book.expectedEndOffset);
    else if (book.expectedStart && book.expectedEnd)
      selectRange(book.expectedStart, book.expectedStartOffset, book.expectedEnd, book.expectedEndOffset);
  }

  // ---- highlighting one node ----
  // Spans are cloned from one made per page, so the engine parses their styles once.
  var templates = {};
  function template(kind) {
    var t = templates[kind];
    if (!t || t.ownerDocument !== document) {
      t = document.createElement('span');
      t.setAttribute('style', kind === 'match' ? MATCH_STYLE : WRAPPER_STYLE);
      t.className = kind === 'match' ? 'vf-find-match' : 'vf-find-wrapper';
      templates[kind] = t;
    }
    return t;
  }

  // `live` is the selection read once at the start of the batch: reading it after every
  // rewrite would make the engine lay the page out again each time. A node with many matches
  // is rewritten over several batches, up to `deadline`: the text not reached yet waits in
  // one text node at the wrapper's end. Answers whether the node is done.
  function highlightNode(m, book, live, deadline) {
    var node, wrapper, i;
    if (!m.span) {
      if (!m.found.length || !m.text) return true;
      node = m.text;
      var parent = node.parentNode;
      // The page changed under us: the node is gone or holds other text now.
      if (!parent || !node.isConnected || node.nodeValue !== m.original) return true;
      m.keep = !!((live || book.expectedStart || book.expectedEnd) &&
        !(book.startContainer && book.endContainer));
      if (m.keep) expectations(book, live);
      m.found.sort(function (a, b) { return a[0] - b[0]; });
      wrapper = template('wrapper').cloneNode(false);
      parent.replaceChild(wrapper, node);
      m.node = node; m.span = wrapper; m.text = null;
      m.cursor = 0; m.next = 0; m.pieces = []; m.tail = null;
      state.operations++;
    }
    node = m.node; wrapper = m.span;
    var base = m.start, cursor = m.cursor, pieces = m.pieces;
    // The wrapper left the page (the page replaced it): nothing more to do there.
    if (!wrapper.isConnected) { m.next = m.found.length; }
    for (i = m.next; i < m.found.length; i++) {
      if ((i & 15) === 15 && performance.now() > deadline) break;
      var from = m.found[i][0] - base, to = m.found[i][1] - base;
      if (from < cursor) from = cursor;
      if (to <= from) continue;
      if (from > cursor) {
        var before = document.createTextNode(m.original.substring(cursor, from));
        wrapper.insertBefore(before, m.tail);
        pieces.push(before);
      }
      var hl = template('match').cloneNode(false);
      var t;
      if (!m.firstMatch) {
        t = node;
        t.nodeValue = m.original.substring(from, to);
        m.firstMatch = t;
      } else {
        t = document.createTextNode(m.original.substring(from, to));
      }
      hl.appendChild(t);
      wrapper.insertBefore(hl, m.tail);
      pieces.push(t);
      cursor = to;
      state.operations++;
    }
    m.cursor = cursor; m.next = i;
    if (i < m.found.length) {
      // The rest of the text stays shown until a later batch reaches it.
      if (!m.tail) { m.tail = document.createTextNode(''); wrapper.appendChild(m.tail); }
      m.tail.nodeValue = m.original.substring(cursor);
      return false;
    }
    if (cursor < m.original.length) {
      var rest = m.tail || document.createTextNode('');
      rest.nodeValue = m.original.substring(cursor);
      if (!m.tail) wrapper.appendChild(rest);
      pieces.push(rest);
    } else if (m.tail) {
      wrapper.removeChild(m.tail);
    }
    m.tail = null; m.pieces = null; m.node = null;
    if (m.keep) {
      if (book.expectedStart === node) {
        var s = locateInPieces(pieces, book.expectedStartOffset, false);
        if (s) { book.startContainer = s.node; book.startOffset = s.offset; }
        delete book.expectedStart;
      }
      if (book.expectedEnd === node) {
        var e = locateInPieces(pieces, book.expectedEndOffset, true);
        if (e) { book.endContainer = e.node; book.endOffset = e.offset; }
        delete book.expectedEnd;
      }
      if (book.startContainer && book.endContainer)
        selectRange(book.startContainer, book.startOffset, book.endContainer, book.endOffset);
    }
    return true;
  }

  // ---- restoring one node ----
  function clearNode(m, book, live) {
    var wrapper = m.span;
    m.span = null;
    m.firstMatch = null;
    m.tail = null; m.pieces = null; m.node = null;
    state.operations++;
    if (!wrapper || !wrapper.parentNode) return;
    var keep = (live || book.expectedStart || book.expectedEnd) &&
      !(book.startContainer && book.endContainer);
    var startOffset = -1, endOffset = -1;
    if (keep) {
      expectations(book, live);
      var total = 0;
      var walk = function (n) {
        if (book.expectedStart === n) { startOffset = book.expectedStartOffset + total; delete book.expectedStart; }
        if (book.expectedEnd === n) { endOffset = book.expectedEndOffset + total; delete book.expectedEnd; }
      };
      for (var c = wrapper.firstChild; c; c = c.nextSibling) {
        if (c.nodeType === 1) {
          for (var g = c.firstChild; g; g = g.nextSibling) {
            walk(g);
            total += (g.nodeValue || g.textContent || '').length;
          }
        } else {
          walk(c);
          total += (c.nodeValue || '').length;
        }
      }
    }
    var restored = document.createTextNode(m.original);
    wrapper.parentNode.replaceChild(restored, wrapper);
    m.text = restored;
    if (keep) {
      if (startOffset >= 0) { book.startContainer = restored; book.startOffset = startOffset; }
      if (endOffset >= 0) { book.endContainer = restored; book.endOffset = endOffset; }
      if (book.startContainer && book.endContainer)
        selectRange(book.startContainer, book.startOffset, book.endContainer, book.endOffset);
    }
  }

  // ---- marks beside the scroll bar: the document-relative top of an element ----
  function topPositionForElement(el) {
    var top = 0, node = el, offsetParent = el.offsetParent, previous = el;
    top += 0;
    while (node) {
      if (node !== el && node.offsetParent !== undefined && node.offsetParent !== null)
        top -= node.scrollTop || 0;
      if (node === offsetParent) {
        top += previous.offsetTop;
        if (node.clientTop && node.tagName !== 'TABLE') top += node.clientTop;
        if (!node.offsetParent && node.offsetTop) top += node.offsetTop;
        previous = node;
        offsetParent = node.offsetParent;
      }
      node = node.parentNode;
    }
    if (previous === el) top += el.offsetTop;
    return top;
  }

  function pageInfo() {
    var root = document.documentElement, body = document.body;
    var docHeight = Math.max(root ? root.scrollHeight : 0, body ? body.scrollHeight : 0);
    var overflowY = root ? getComputedStyle(root).overflowY : '';
    var bodyOverflowY = body ? getComputedStyle(body).overflowY : '';
    var hidden = overflowY === 'hidden' || bodyOverflowY === 'hidden';
    var docWidth = Math.max(root ? root.scrollWidth : 0, body ? body.scrollWidth : 0);
    return {
      docHeight: docHeight,
      hasVerticalScroller: !hidden && docHeight > window.innerHeight,
      hasHorizontalScroller: docWidth > window.innerWidth,
      viewHeight: window.innerHeight
    };
  }

  // One window of the page text: its matches, shared out over the nodes they touch.
  function matchWindow(useRegex) {
    var content = state.content;
    var limit = Math.min(content.length, state.matchPos + MATCH_WINDOW);
    var ranges = [];
    state.operations += limit - state.matchPos;
    if (useRegex && state.regex) {
      var re = state.regex;
      re.lastIndex = state.matchPos;
      var m;
      while (re.lastIndex < limit && (m = re.exec(content)) !== null) {
        if (m[0].length === 0) { re.lastIndex++; continue; }
        ranges.push([m.index, m.index + m[0].length]);
        if (m.index + m[0].length >= limit) break;
      }
      state.matchPos = (m === null) ? content.length : Math.max(limit, re.lastIndex);
    } else {
      var needle = fold(state.query, state.caseSensitive);
      var qlen = needle.length;
      var hayEnd = Math.min(content.length, limit + qlen - 1);
      var hay = fold(content.substring(state.matchPos, hayEnd), state.caseSensitive);
      var at = 0, next = state.matchPos;
      while (qlen && (at = hay.indexOf(needle, at)) !== -1 && state.matchPos + at < limit) {
        ranges.push([state.matchPos + at, state.matchPos + at + qlen]);
        at += qlen;
        next = state.matchPos + at;
      }
      state.matchPos = Math.max(limit, next);
    }
    var nodes = state.matched;
    for (var r = 0; r < ranges.length; r++) {
      var s = ranges[r][0], e = ranges[r][1];
      state.found++;
      while (state.nodeIndex < nodes.length) {
        var nd = nodes[state.nodeIndex];
        var ns = nd.start, ne = nd.start + nd.length;
        if (ne <= s) { state.nodeIndex++; continue; }
        var is = Math.max(s, ns), ie = Math.min(e, ne);
        if (ie > is) {
          if (!nd.found.length) state.collected.push(nd);
          nd.found.push([is, ie]);
        }
        if (ne >= e) break;
        state.nodeIndex++;
      }
    }
  }

  var api = {
    // A page load forgets everything without touching the page.
    reset: function () {
      state.highlighted = []; state.clearFrom = 0; state.marksFrom = 0;
      state.matched = []; state.content = ''; state.queue = null;
      state.root = null; state.chunks = null; state.parts = null;
      state.query = ''; state.regex = null; state.collected = null; state.toHighlight = null;
      state.selHighlight = {}; state.selClear = {}; state.found = 0;
      return true;
    },
    // Clearing: restores highlighted nodes for one batch's time. Answers "more" or "done".
    clearStep: timed('clearStep', function (query, caseSensitive, regexSource) {
      var deadline = startBatch();
      var n = 0;
      var list = state.highlighted;
      var live = state.clearFrom < list.length ? liveSelection() : null;
      while (state.clearFrom < list.length && ((n & 15) !== 15 || performance.now() < deadline)) {
        var m = list[state.clearFrom];
        list[state.clearFrom++] = null;
        clearNode(m, state.selClear, live);
        n++;
      }
      if (state.clearFrom < list.length) return endBatch('more');
      state.highlighted = []; state.clearFrom = 0; state.marksFrom = 0;
      state.matched = []; state.content = ''; state.found = 0;
      state.query = query || ''; state.caseSensitive = !!caseSensitive;
      state.regex = null;
      if (regexSource) {
        try { state.regex = new RegExp(regexSource, 'gi'); } catch (e) { state.regex = null; }
      }
      state.queue = null;
      if (state.query && document.body) {
        tryToGuessSelection(state.selClear);
        state.queue = [document.body];
        state.root = document.body;
        state.parts = [];
        state.chunks = [];
        state.contentLength = 0;
        return endBatch('traverse');
      }
      state.selClear = {};
      return endBatch('done');
    }),
    // Traversal: nodes for one batch's time, depth first in document order.
    traverseStep: timed('traverseStep', function () {
      var q = state.queue;
      if (!q) return 'done';
      var deadline = startBatch();
      var n = 0;
      while (q.length && ((n & 63) !== 63 || performance.now() < deadline)) {
        var node = q.pop();
        n++;
        state.operations++;
        // Content the page removed meanwhile is not walked.
        if (!node.isConnected) continue;
        // A node's next sibling waits under its children: children are queued one at a time
        // as the walk reaches them, so an element with many children costs no more than one.
        if (node !== state.root && node.nextSibling) q.push(node.nextSibling);
        var type = node.nodeType;
        if (type === 3 || type === 4) {
          var text = normalizeWhitespaces(node.nodeValue || '');
          if (text.length) {
            state.matched.push({ text: node, original: node.nodeValue, start: state.contentLength,
                                 length: text.length, found: [], span: null, firstMatch: null });
            state.parts.push(text);
            state.contentLength += text.length;
          }
        } else if (type === 1) {
          var tag = node.tagName.toLowerCase();
          if (tag !== 'style' && tag !== 'script') {
            if (node.firstChild) q.push(node.firstChild);
          }
        }
      }
      // Each batch's text is joined at once, so the end of the walk joins a few long pieces
      // instead of every text node of the page in one task.
      if (state.parts.length) { state.chunks.push(state.parts.join('')); state.parts = []; }
      if (q.length) return endBatch('more');
      state.content = state.chunks.join('');
      state.parts = null; state.chunks = null; state.root = null;
      state.queue = null;
      state.matchPos = 0; state.nodeIndex = 0; state.collected = []; state.found = 0;
      if (state.regex) state.regex.lastIndex = 0;
      return endBatch('match');
    }),
    // Matching: windows of the page text for one batch's time; matches never overlap and are
    // shared out over the nodes they touch.
    matchStep: timed('matchStep', function (useRegex) {
      var deadline = startBatch();
      do matchWindow(useRegex);
      while (state.matchPos < state.content.length && performance.now() < deadline);
      if (state.matchPos < state.content.length) return endBatch('more');
      state.toHighlight = state.collected;
      state.collected = null;
      return endBatch(state.toHighlight.length ? 'highlight' : 'done');
    }),
    // Highlighting: nodes for one batch's time, taken from the end.
    highlightStep: timed('highlightStep', function () {
      var list = state.toHighlight;
      if (!list) return 'done';
      var deadline = startBatch();
      var live = liveSelection();
      // A selection inside a node rewritten over several batches is followed by its own
      // bookkeeping; read now it would be where the last batch left the text.
      var partial = list.length && list[list.length - 1].span;
      if (live && partial && (partial.contains(live.startContainer) || partial.contains(live.endContainer)))
        live = null;
      var n = 0;
      while (list.length && ((n & 15) !== 15 || performance.now() < deadline)) {
        var m = list[list.length - 1];
        if (!m.span) state.highlighted.push(m);
        n++;
        if (!highlightNode(m, state.selHighlight, live, deadline)) break;
        list.pop();
      }
      if (list.length) return endBatch('more');
      state.toHighlight = null;
      tryToGuessSelection(state.selHighlight);
      state.selHighlight = {};
      return endBatch('done');
    }),
    // What the marks beside the scroll bar need: the page's size (first step only) and the
    // tops of the next matches. The steps only read, so the page is laid out once for all of
    // them, after the last highlighting batch; "more" says whether tops remain.
    marksStep: timed('marksStep', function (first) {
      // Reads leave the engine nothing to do between steps: each may take the longest time.
      startBatch();
      var deadline = performance.now() + MAX_BUDGET_MS;
      var info = first ? pageInfo() : {};
      if (first) state.marksFrom = 0;
      var tops = [];
      var list = state.highlighted;
      if (!first || info.hasVerticalScroller) {
        var i = state.marksFrom;
        while (i < list.length && ((i & 63) !== 63 || performance.now() < deadline)) {
          var span = list[i] && list[i].span;
          if (span && span.isConnected) tops.push(topPositionForElement(span));
          i++;
        }
        state.marksFrom = i;
      } else {
        state.marksFrom = list.length;
      }
      info.tops = tops;
      info.more = state.marksFrom < list.length;
      return endBatch(JSON.stringify(info));
    }),
    // A new chain starts: the time since the last batch of an earlier one says nothing of
    // the engine's work.
    fresh: function () { state.lastEnd = 0; state.budgetMs = MIN_BUDGET_MS; return true; },
    stats: function () {
      return JSON.stringify({ highlighted: state.highlighted.length - state.clearFrom, matches: state.found,
                              nodes: state.matched.length, longestTaskMs: state.longestTaskMs,
                              operations: state.operations, batches: state.batches,
                              budgetMs: state.budgetMs, steps: stepTimes });
    },
    resetStats: function () {
      state.longestTaskMs = 0; state.operations = 0; state.batches = 0; stepTimes = {};
      return true;
    },
    clearSelection: function () {
      var sel = window.getSelection();
      if (sel && sel.rangeCount) sel.collapseToStart();
      return true;
    }
  };
  Object.defineProperty(window, '__vfFind', { value: Object.freeze(api), writable: false });
})();
