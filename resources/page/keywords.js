// page/keywords.js: Keyword highlighting and word repetition marks (the native side owns the
// lists).
// May call: the core layer (core, groups, patching, main, tracking), no other feature.

  // ---- Keyword highlighting and word repetition (the native side owns the lists) ----
  (function () {
    var KINDS = ['vtavoid', 'vtalt', 'vthighlight', 'vttemp', 'vtpassive', 'vtdoublewords'];
    var COUNT_TYPES = { vtavoid: 'avoid', vtalt: 'alternate', vtpassive: 'passive', vttemp: 'custom' };
    var NAV_KINDS = { avoid: 'vtavoid', alternate: 'vtalt', custom: 'vttemp', keywords: 'vthighlight',
                      passive: 'vtpassive' };
    var SKIP = /^(SCRIPT|STYLE|PRE|CODE|TEXTAREA|KBD|SAMP)$/;
    var navIndex = {};
    function area() { return document.getElementById('wrapper') || document.body; }
    function escapeRegex(s) { return String(s).replace(/[.*+?^${}()|[\]\\]/g, '\\$&'); }
    function textNodes(root) {
      var out = [];
      (function walk(node) {
        for (var c = node.firstChild; c; c = c.nextSibling) {
          if (c.nodeType === 3) out.push(c);
          else if (c.nodeType === 1 && !SKIP.test(c.tagName) && !c.classList.contains('vthl')) walk(c);
        }
      })(root);
      return out;
    }
    // Each kind in its own colour, on screen only: marks are a writer's aid, never printed.
    // They paint while the body has "highlightavoid" (Highlight Avoid Words hides and shows them).
    var MARK_CSS = '@media screen {' +
      'body.highlightavoid span.vthl{border-radius:2px;box-decoration-break:clone;-webkit-box-decoration-break:clone}' +
      'body.highlightavoid span.vthl.vthighlight{background:rgba(255,221,0,.55)}' +
      'body.highlightavoid span.vthl.vttemp{background:rgba(80,170,255,.40)}' +
      'body.highlightavoid span.vthl.vtavoid{background:rgba(255,80,80,.35);text-decoration:underline wavy #d00}' +
      'body.highlightavoid span.vthl.vtalt{background:rgba(255,160,0,.40)}' +
      'body.highlightavoid span.vthl.vtpassive{background:rgba(170,110,255,.35)}' +
      'body.highlightavoid span.vthl.vtdoublewords{background:rgba(255,120,200,.40);text-decoration:underline #c08}}';
    function markPattern(regex, cls) {
      var root = area(), count = 0;
      if (!root) return 0;
      styleOnce('vt-keyword-marks', MARK_CSS);
      textNodes(root).forEach(function (node) {
        var text = node.nodeValue, m, pieces = [], last = 0;
        regex.lastIndex = 0;
        while ((m = regex.exec(text)) !== null) {
          if (!m[0].length) { regex.lastIndex++; continue; }
          pieces.push([m.index, m.index + m[0].length]);
        }
        for (var i = pieces.length - 1; i >= 0; i--) {
          var target = node;
          if (pieces[i][1] < target.nodeValue.length) target.splitText(pieces[i][1]);
          if (pieces[i][0] > 0) target = target.splitText(pieces[i][0]);
          var span = document.createElement('span');
          span.className = 'vthl ' + cls;
          target.parentNode.replaceChild(span, target);
          span.appendChild(target);
          count++;
        }

      });
      return count;
    }
    function wordsRegex(words, latin) {
      var list = (Array.isArray(words) ? words : []).map(function (w) { return String(w).trim(); })
        .filter(function (w) { return w.length > 0; })
        .sort(function (a, b) { return b.length - a.length; }).map(escapeRegex);
      if (!list.length) return null;
      var body = '(?:' + list.join('|') + ')';
      return new RegExp(latin ? '(?<![\\p{L}\\p{N}])' + body + '(?![\\p{L}\\p{N}])' : body, 'giu');
    }
    function unhighlight(kind) {
      var root = area();
      if (!root) return;
      var marks = root.querySelectorAll(kind ? 'span.vthl.' + kind : 'span.vthl');
      for (var i = 0; i < marks.length; i++) {
        var m = marks[i], parent = m.parentNode;
        while (m.firstChild) parent.insertBefore(m.firstChild, m);
        parent.removeChild(m);
        parent.normalize();
      }
      if (kind) delete navIndex[kind]; else navIndex = {};
    }
    Vantry.config.shouldHighlight = false;
    Vantry.document.highlightAvoid = function (lists, options) {
      var opts = options || {}, latin = opts.latin !== false, type = opts.type || false;
      var kinds = type ? [String(type)] : KINDS;
      function go(states) {
        kinds.forEach(function (k) {
          if (KINDS.indexOf(k) < 0 || (!type && states && states[k] === false)) return;
          unhighlight(k);
          var count;
          if (k === 'vtpassive')
            count = markPattern(/\b(?:am|is|are|was|were|be|been|being)\s+(?:\w+ly\s+)?\w+(?:ed|en)\b/gi, k);
          else if (k === 'vtdoublewords') count = markPattern(/\b(\w+)\s+\1\b/gi, k);
          else {
            var re = wordsRegex(Array.isArray(lists) ? lists : (lists || {})[k], latin);
            count = re ? markPattern(re, k) : 0;
          }
          if (COUNT_TYPES[k]) cocoa('updateHighlightCount', JSON.stringify({ type: COUNT_TYPES[k], value: String(count) }));
        });
      }
      // Highlighting switched on as a whole paints its marks.
      if (!type && document.body) document.body.classList.add('highlightavoid');
      if (type) go(null);
      else cocoa('checkHighlightTypes').then(function (json) { go(parseJSON(json, null)); });
      return true;
    };
    Vantry.document.unhighlightAvoid = function (kind) { unhighlight(kind ? String(kind) : ''); return true; };
    Vantry.document.highlightAvoidWords = function (on) {
      if (document.body) document.body.classList.toggle('highlightavoid', !!on);
      return !!on;
    };
    Vantry.document.highlightErrors = function (on) {
      Vantry.config.shouldHighlightMarkupErrors = !!on;
      if (document.body) document.body.classList.toggle('vthighlighterrors', !!on);
      return !!on;
    };
    Vantry.highlightNav = {
      navigate: function (kind, direction) {
        var cls = NAV_KINDS[kind] || (KINDS.indexOf(kind) >= 0 ? kind : '');
        var root = area();
        if (!cls || !root) return 'none';
        var list = root.querySelectorAll('span.vthl.' + cls);
        if (!list.length) return 'none';
        var i = navIndex[cls] === undefined ? -1 : navIndex[cls];
        if (list[i]) list[i].classList.remove('vtcurrent');
        i = direction === 'prev' ? (i <= 0 ? list.length - 1 : i - 1) : (i + 1) % list.length;
        navIndex[cls] = i;
        list[i].classList.add('vtcurrent');
        if (list[i].scrollIntoView) list[i].scrollIntoView({ block: 'center' });
        return String(i + 1) + '/' + list.length;
      }
    };
    Vantry.wordRepetition = Vantry.wordRepetition || {};
    Vantry.wordRepetition.highlightWord = function (stem) {
      Vantry.wordRepetition.deselect();
      var root = area(), first = null;
      if (!root) return 0;
      var all = root.querySelectorAll('b.repeat'), n = 0;
      for (var i = 0; i < all.length; i++) {
        if (!all[i].classList.contains(String(stem))) continue;
        all[i].classList.add('vtselected');
        if (!first) first = all[i];
        n++;
      }
      if (first && first.scrollIntoView) first.scrollIntoView({ block: 'center' });
      return n;
    };
    Vantry.wordRepetition.deselect = function () {
      var root = area();
      var on = root ? root.querySelectorAll('b.repeat.vtselected') : [];
      for (var i = 0; i < on.length; i++) on[i].classList.remove('vtselected');
      return true;
    };
    // A repeated word under the pointer, for the native context menu.
    document.addEventListener('contextmenu', function (e) {
      var el = e.target && e.target.closest ? e.target.closest('b.repeat') : null;
      if (el) cocoa('setCurrentElement', JSON.stringify({ type: 'repeatWord', text: el.textContent || '' }));
    }, true);
  })();

