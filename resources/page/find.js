// page/find.js: The rest of the page tools' function (opened by pagetools.js, closed here): find in
// the page (Vantry.find), the current header, word repetition and single-key navigation
// (Vantry.keys).
// May call: the core layer and the page tools' own helpers, no other feature.

    // The page's own find: a small bar at the top right, outside #wrapper so no export holds it.
    // Matches are searched case-insensitively in the text of #wrapper (never in script or
    // style) and may run across inline elements, never across blocks.
    var F = Vantry.find = Vantry.find || {};
    F.string = F.string || '';
    var found = [], current = -1;
    var NO_TEXT = /^(SCRIPT|STYLE|NOSCRIPT|TEMPLATE|TEXTAREA)$/;
    var BLOCK_DISPLAY = /^(block|list-item|table|table-cell|table-row|flex|grid|flow-root)$/;
    function findBar() {
      var bar = document.getElementById('vt-find-bar');
      if (bar || !document.body) return bar;
      bar = document.createElement('div');
      bar.id = 'vt-find-bar';
      bar.style.cssText = 'position:fixed;top:.5em;right:.5em;z-index:99999;display:none;padding:.3em .5em;' +
        'border-radius:4px;background:rgba(245,245,245,.97);box-shadow:0 1px 4px rgba(0,0,0,.3);' +
        'font:12px sans-serif;color:#333';
      var input = document.createElement('input');
      input.id = 'vt-find-input';
      input.type = 'search';
      input.setAttribute('autocomplete', 'off');
      input.style.cssText = 'width:14em;font:inherit';
      var count = document.createElement('span');
      count.id = 'vt-find-count';
      count.style.cssText = 'margin-left:.5em;opacity:.7';
      bar.appendChild(input);
      bar.appendChild(count);
      input.addEventListener('input', function () {
        F.string = input.value;
        search();
        if (found.length) select(0, false);
      });
      input.addEventListener('keydown', function (e) {
        if (e.key === 'Enter') {
          e.preventDefault();
          if (e.shiftKey) F.prev(); else F.next();
        } else if (e.key === 'Escape') {
          e.preventDefault();
          F.hide();
        }
      });
      document.body.appendChild(bar);
      return bar;
    }
    // Sibling text nodes share a parent, so one style lookup serves them all.
    function blockOf(node, cache) {
      var parent = node.parentNode;
      if (cache.parent === parent) return cache.block;
      var block = null;
      for (var el = parent; el && el.nodeType === 1; el = el.parentNode) {
        if (el.id === 'wrapper' || BLOCK_DISPLAY.test(window.getComputedStyle(el).display)) { block = el; break; }
      }
      cache.parent = parent;
      cache.block = block;
      return block;
    }
    // The wrapper's text as one string, with a stop between blocks, and where each node starts.
    function collectText() {
      var root = wrapper(), nodes = [], starts = [], text = '', lastBlock = null, cache = {};
      if (!root) return { nodes: nodes, starts: starts, text: text };
      (function walk(node) {
        for (var c = node.firstChild; c; c = c.nextSibling) {
          if (c.nodeType === 3) {
            if (!c.data) continue;
            var block = blockOf(c, cache);
            if (block !== lastBlock) { text += '\u0000'; lastBlock = block; }
            nodes.push(c);
            starts.push(text.length);
            text += c.data;
          } else if (c.nodeType === 1 && !NO_TEXT.test(c.tagName)) {
            walk(c);
          }
        }
      })(root);
      return { nodes: nodes, starts: starts, text: text };
    }
    // The node holding a text offset; offsets come in order, so the walk goes on from t.at.
    function pointAt(t, offset, isEnd) {
      var i = t.at || 0;
      while (i + 1 < t.nodes.length && (isEnd ? offset > t.starts[i + 1] : offset >= t.starts[i + 1])) i++;
      if (!isEnd) t.at = i;
      var s = t.starts[i];
      if (i >= t.nodes.length || (isEnd ? offset <= s : offset < s)) return null;
      return { node: t.nodes[i], offset: offset - s };
    }
    function clearHighlight() {
      var box = document.getElementById('vt-find-current');
      if (box && box.parentNode) box.parentNode.removeChild(box);
    }
    function showCount() {
      var count = document.getElementById('vt-find-count');
      if (count) count.textContent = F.string ? (current + 1) + ' of ' + found.length : '';
    }
    function search() {
      found = [];
      current = -1;
      clearHighlight();
      if (Vantry.util && Vantry.util.wholeLists) Vantry.util.wholeLists();
      var needle = String(F.string || '');
      if (needle && needle.indexOf('\u0000') < 0) {
        var t = collectText();
        var re = new RegExp(needle.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'), 'gi'), m;
        while ((m = re.exec(t.text))) {
          var a = pointAt(t, m.index, false), b = pointAt(t, m.index + m[0].length, true);
          if (!a || !b) continue;
          var range = document.createRange();
          range.setStart(a.node, a.offset);
          range.setEnd(b.node, Math.min(b.offset, b.node.data.length));
          found.push(range);
        }
      }
      showCount();
      return found.length;
    }
    // Makes match i the current one: marked, scrolled into view and, unless the reader is
    // typing in the find field, selected.
    function select(i, selectText) {
      if (!found.length) { showCount(); return false; }
      current = ((i % found.length) + found.length) % found.length;
      if (Vantry.util && Vantry.util.wholeLists) Vantry.util.wholeLists();
      var range = found[current];
      // A match in a run left for later is brought in by the engine first: scrolled to, the run
      // is laid out and takes its real size (read at once, the match's place is the one it has
      // inside a run still at the size it stands in for).
      var holder = range.startContainer.nodeType === 1 ? range.startContainer : range.startContainer.parentElement;
      if (holder && holder.closest && holder.closest('vt-group.vt-later')) holder.scrollIntoView({ block: 'center' });
      var r = range.getBoundingClientRect();
      if (r.top < 0 || r.bottom > window.innerHeight) {
        window.scrollTo(window.scrollX, Math.max(0, window.scrollY + r.top - window.innerHeight / 3));
        r = range.getBoundingClientRect();
      }
      clearHighlight();
      var box = document.createElement('div');
      box.id = 'vt-find-current';
      box.style.cssText = 'position:absolute;pointer-events:none;z-index:99990;border-radius:2px;' +
        'background:rgba(255,213,0,.45);outline:1px solid rgba(230,170,0,.9);left:' + (r.left + window.scrollX) +
        'px;top:' + (r.top + window.scrollY) + 'px;width:' + r.width + 'px;height:' + r.height + 'px';
      document.body.appendChild(box);
      if (selectText && window.getSelection) {
        var sel = window.getSelection();
        sel.removeAllRanges();
        sel.addRange(range.cloneRange());
      }
      showCount();
      return true;
    }
    function fieldFocused() {
      var input = document.getElementById('vt-find-input');
      return !!input && document.activeElement === input;
    }
    function step(direction) {
      if (!F.string) return false;
      if (!found.length || !found[0].startContainer.isConnected) search();
      if (!found.length) return false;
      return select(current < 0 ? (direction > 0 ? 0 : found.length - 1) : current + direction, !fieldFocused());
    }
    F.next = function () { return step(1); };
    F.prev = function () { return step(-1); };
    F.count = function () { return found.length; };
    F.init = function () {
      var bar = findBar();
      if (!bar) return false;
      var input = document.getElementById('vt-find-input');
      bar.style.display = 'block';
      var fill = function () {
        input.value = F.string;
        input.focus();
        input.select();
        search();
      };
      fill();
      if (!F.string) {
        cocoa('getFindString').then(function (text) {
          if (typeof text === 'string' && text && !F.string && bar.style.display !== 'none') {
            F.string = text;
            fill();
          }
        });
      }
      return true;
    };
    // What the reader typed before the field had the focus, put in as if typed there: it
    // replaces the selected former text, as typing would.
    F.typeAhead = function (text) {
      var input = document.getElementById('vt-find-input');
      if (!input || typeof text !== 'string' || !text || !F.visible()) return false;
      input.focus();
      input.setRangeText(text, input.selectionStart, input.selectionEnd, 'end');
      input.dispatchEvent(new Event('input'));
      return true;
    };
    F.hide = function () {
      var bar = document.getElementById('vt-find-bar');
      F.string = '';
      found = [];
      current = -1;
      clearHighlight();
      if (bar) {
        document.getElementById('vt-find-input').value = '';
        showCount();
        bar.style.display = 'none';
      }
      cocoa('hideSearchField');
      return true;
    };
    F.visible = function () {
      var bar = document.getElementById('vt-find-bar');
      return !!bar && bar.style.display !== 'none';
    };
    // The search text from the reader's selection ("Use Selection for Find").
    F.setString = function (text) {
      F.string = String(text == null ? '' : text);
      var input = document.getElementById('vt-find-input');
      if (input) input.value = F.string;
      search();
      return true;
    };
    Vantry.hooks.register('update', function () { if (F.visible() && F.string) search(); });

    // The heading the reader is in: the last one at or above the top of the view, else the
    // first one in view.
    Vantry.currentHeader = Vantry.currentHeader || {};
    Vantry.currentHeader.currentId = function () {
      var root = wrapper();
      if (!root) return '';
      var all = root.querySelectorAll('h1,h2,h3,h4,h5,h6'), chosen = null;
      for (var i = 0; i < all.length; i++) {
        var top = all[i].getBoundingClientRect().top;
        if (top <= 40) chosen = all[i];
        else { if (!chosen && top < window.innerHeight) chosen = all[i]; break; }
      }
      return chosen ? chosen.id || '' : '';
    };

    // The view menu's zoom, while word repetition is shown, steps the zoomed overview.
    Vantry.wordRepetition = Vantry.wordRepetition || {};
    Vantry.wordRepetition.zoomIn = function () { return Z.zoomIn(); };
    Vantry.wordRepetition.zoomOut = function () { return Z.zoomOut(); };

    // Comments shown in place for an export: the export's comment style, when the page lacks it.
    Vantry.print.expandCommentsForExport = function () {
      if (document.body) {
        document.body.classList.add('vtexportcomments');
        document.body.classList.remove('vtshowcomments');
      }
      styleOnce('vt-export-comments-css', 'body.vtexportcomments .criticcomment,body.vtexportcomments .vtscriv_annotation,' +
          'body.vtexportcomments .vtfountain-note,body.vtexportcomments .vtfountain-synopsis,' +
          'body.vtexportcomments span.critic.comment{display:inline!important;width:auto!important;' +
          'height:auto!important;overflow:visible!important;color:#000!important;font-size:inherit!important;' +
          'line-height:inherit!important;opacity:1!important;position:static!important;' +
          'background:rgba(255,224,71,0.9)!important;border-radius:3px;padding:0 0.15em;}' +
          'body.vtexportcomments #sidebar,body.vtexportcomments #comment-lines,' +
          'body.vtexportcomments .sidebar-comment{display:none!important;}');
      return true;
    };

    // ---- Single-key navigation: the page's key binder. Keys are named as the palette's
    // scripts name them ('t', 'shift+j', 'period', 'x,c' for one key after another); fire()
    // runs a key's binding as if it were pressed. ----
    var keyBindings = {};
    var keyHistory = [], lastKeyAt = 0;
    var CHAR_NAMES = { '.': 'period', ',': 'comma', '>': 'shift+period', '<': 'shift+comma', '/': 'slash',
                       '`': 'backtick', '?': 'shift+slash' };
    var KEY_NAMES = { ArrowLeft: 'left', ArrowRight: 'right', ArrowUp: 'up', ArrowDown: 'down',
                      Enter: 'enter', Escape: 'esc', ' ': 'space' };
    function normalizedStep(step) {
      var parts = String(step).toLowerCase().replace(/\s+/g, '').split('+').filter(Boolean);
      var key = parts.pop() || '';
      var mods = parts.filter(function (m) { return m === 'shift'; });
      return mods.concat([key]).join('+');
    }
    function normalizedCombo(combo) {
      return String(combo).split(',').filter(function (s) { return s !== ''; }).map(normalizedStep).join(',');
    }
    function eventStep(e) {
      var k = e.key || '';
      if (KEY_NAMES[k]) return (e.shiftKey ? 'shift+' : '') + KEY_NAMES[k];
      if (k.length !== 1) return '';
      if (/[a-z]/i.test(k)) return (e.shiftKey || k !== k.toLowerCase() ? 'shift+' : '') + k.toLowerCase();
      return CHAR_NAMES[k] || k;
    }
    function editable(el) {
      if (!el || el.nodeType !== 1 || !el.getClientRects().length) return false;
      if (el.isContentEditable) return true;
      return /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName);
    }
    var jwerty = {
      key: function (combo, handler) { keyBindings[normalizedCombo(combo)] = handler; return jwerty; },
      // Runs the binding of the key (or sequence); false when it has none.
      fire: function (combo) {
        var handler = keyBindings[normalizedCombo(combo)];
        if (typeof handler !== 'function') return false;
        handler({ type: 'keydown', synthetic: true, preventDefault: function () {} });
        return true;
      },
      bound: function (combo) { return typeof keyBindings[normalizedCombo(combo)] === 'function'; }
    };
    window.jwerty = jwerty;
    document.addEventListener('keydown', function (e) {
      if (e.defaultPrevented || e.ctrlKey || e.metaKey || e.altKey || e.isComposing) return;
      if (editable(e.target) || editable(document.activeElement)) return;
      var step = eventStep(e);
      if (!step) return;
      var now = Date.now();
      if (now - lastKeyAt > 1500) keyHistory = [];
      lastKeyAt = now;
      keyHistory.push(step);
      if (keyHistory.length > 3) keyHistory.shift();
      // The longest sequence that ends here wins.
      for (var n = keyHistory.length; n >= 1; n--) {
        var handler = keyBindings[keyHistory.slice(keyHistory.length - n).join(',')];
        if (typeof handler !== 'function') continue;
        // A binding that does nothing now (autoscroll keys while still) leaves the key alone.
        if (handler(e) === false) return;
        e.preventDefault();
        keyHistory = [];
        return;
      }
    });

    function scrollStep(fraction) { window.scrollBy(0, Math.round(window.innerHeight * fraction)); }
    function headingStep(direction, topLevels) {
      var list = headingsIn(wrapper()).filter(function (h) {
        return h.getClientRects().length && (!topLevels || levelOf(h) <= 2);
      });
      return stepTo(list, direction, pageTop);
    }
    function bookmarkStep(direction, numeric) {
      var marks = Array.prototype.slice.call(document.querySelectorAll('#wrapper b.bookmark'));
      if (!marks.length) return null;
      if (!numeric) return stepTo(marks, direction, markerTop);
      // In the order they were numbered, from the one last gone to.
      marks.sort(function (a, b) {
        return (Number(a.getAttribute('data-vt-bookmark-index')) || 0) - (Number(b.getAttribute('data-vt-bookmark-index')) || 0);
      });
      B.numericIndex = ((typeof B.numericIndex === 'number' ? B.numericIndex + direction : (direction > 0 ? 0 : -1)) +
        marks.length) % marks.length;
      scrollToTop(markerTop(marks[B.numericIndex]));
      return marks[B.numericIndex];
    }
    function flash(id, text) {
      if (!document.body) return null;
      var box = document.getElementById(id);
      if (!box) {
        box = document.createElement('div');
        box.id = id;
        box.style.cssText = 'position:fixed;top:1em;left:50%;transform:translateX(-50%);z-index:99998;' +
          'padding:.4em .8em;border-radius:4px;background:rgba(40,40,40,.9);color:#fff;font:13px sans-serif';
        document.body.appendChild(box);
      }
      box.textContent = text;
      clearTimeout(box.vtTimer);
      box.vtTimer = setTimeout(function () { if (box.parentNode) box.parentNode.removeChild(box); }, 2500);
      return box;
    }
    var HELP = [['t / b', 'Top / bottom'], ['j / k', 'Scroll down / up'], ['J / K', 'Scroll faster'],
                ['. / ,', 'Next / previous heading'], ['> / <', 'Next / previous H1 or H2'],
                ['e / E', 'Next / previous edit marker'], ['f', 'Fast switcher'], ['/', 'Search'],
                ['`', 'Add bookmark'], ['n / p', 'Next / previous bookmark'], ['N / P', 'Bookmarks by number'],
                ['x c / x x', 'Clear bookmark / all'], ['0', 'Mini map'], ['s / S', 'Autoscroll / reverse'],
                ['z', 'Zoom overview'], ['I', 'Included file here'], ['h', 'This help']];
    Vantry.keys = {
      toggleHelp: function () {
        var hud = document.getElementById('vt-help-hud');
        if (hud) { hud.parentNode.removeChild(hud); return false; }
        if (!document.body) return false;
        hud = document.createElement('div');
        hud.id = 'vt-help-hud';
        hud.style.cssText = 'position:fixed;top:2em;right:2em;z-index:99998;padding:.8em 1em;border-radius:6px;' +
          'background:rgba(30,30,30,.92);color:#eee;font:12px/1.6 sans-serif;max-height:80vh;overflow:auto';
        HELP.forEach(function (row) {
          var line = document.createElement('div');
          var key = document.createElement('b');
          key.textContent = row[0];
          key.style.cssText = 'display:inline-block;min-width:6em';
          line.appendChild(key);
          line.appendChild(document.createTextNode(row[1]));
          hud.appendChild(line);
        });
        document.body.appendChild(hud);
        return true;
      },
      // The included file the top of the view is in.
      showIncludedFile: function () {
        var top = 41, name = '';
        includeRanges().forEach(function (r) {
          if (markerTop(r.begin) - window.scrollY <= top && markerTop(r.end) - window.scrollY >= top)
            name = r.begin.getAttribute('data-file') || r.begin.getAttribute('data-path') || name;
        });
        flash('vt-include-name', name ? name.split('/').pop() : 'Not in an included file');
        return name;
      }
    };
    function bind(combo, fn) { jwerty.key(combo, function () { return fn() !== false; }); }
    bind('t', function () { window.scrollTo(window.scrollX, 0); });
    bind('b', function () { window.scrollTo(window.scrollX, document.documentElement.scrollHeight); });
    bind('j', function () { scrollStep(0.1); });
    bind('k', function () { scrollStep(-0.1); });
    bind('shift+j', function () { scrollStep(0.5); });
    bind('shift+k', function () { scrollStep(-0.5); });
    bind('period', function () { headingStep(1, false); });
    bind('comma', function () { headingStep(-1, false); });
    bind('shift+period', function () { headingStep(1, true); });
    bind('shift+comma', function () { headingStep(-1, true); });
    bind('e', function () { D.nextDiffMarker(); });
    bind('shift+e', function () { D.previousDiffMarker(); });
    bind(']', function () { if (Vantry.highlightNav) Vantry.highlightNav.navigate(Vantry.highlightNav.lastType, 'next'); });
    bind('[', function () { if (Vantry.highlightNav) Vantry.highlightNav.navigate(Vantry.highlightNav.lastType, 'prev'); });
    bind('}', function () { if (Vantry.highlightNav) Vantry.highlightNav.navigate('all', 'next', false, true); });
    bind('{', function () { if (Vantry.highlightNav) Vantry.highlightNav.navigate('all', 'prev', false, true); });
    bind('f', function () { T.fastSearch = true; if (T.showing) T.focusTypeahead(true); else T.show(); });
    bind('slash', function () { if (Vantry.pager && Vantry.pager.active) Vantry.pager.destroy(); F.init(); });
    bind('backtick', function () { B.add(); });
    bind('0', function () { B.toggle(); });
    bind('n', function () { bookmarkStep(1, false); });
    bind('p', function () { bookmarkStep(-1, false); });
    bind('shift+n', function () { bookmarkStep(1, true); });
    bind('shift+p', function () { bookmarkStep(-1, true); });
    bind('x,c', function () { B.clearCurrent(); });
    bind('x,x', function () { B.clearAll(); });
    bind('s', function () { A.toggle(true); });
    bind('shift+s', function () { return A.scrolling ? A.reverse() : false; });
    bind('right', function () { return A.scrolling ? A.faster() : false; });
    bind('left', function () { return A.scrolling ? A.slower() : false; });
    bind('enter', function () { return A.scrolling ? (A.pause(), true) : false; });
    bind('h', function () { Vantry.keys.toggleHelp(); });
    bind('esc', function () { return document.getElementById('vt-help-hud') ? (Vantry.keys.toggleHelp(), true) : false; });
    bind('z', function () { if (Z.isZoomed) Z.zoomIn(); else Z.zoomOut(); });
    bind('shift+i', function () { Vantry.keys.showIncludedFile(); });

    function afterUpdate() {
      markHeadings();
      redrawChart();
      if (T.showing) { fillPanel(document.getElementById('vt-toc-panel')); T.markCurrent(); }
      jumpToWantedHeading();
    }
    Vantry.hooks.register('update', afterUpdate);
    Vantry.hooks.register('resize', redrawChart);
    window.addEventListener('resize', redrawChart);

    // A change badge stands in the margin beside its line: where in the line the change
    // begins decides only its height (a change inside a line, or after a list's bullet,
    // would put it over the letters). A badge is out of the flow, so its margin moves it by
    // just that much: where it would stand without one is read with the margin it has, and
    // the page is laid out once for the reads (a large page's layout costs tens of ms).
    // Whether the page held markers when last looked at whole (see criticStatistics).
    var markersSeen = true;
    function placeDiffMarkers() {
      var root = wrapper();
      if (root && !markersSeen && updatedRoots &&
          !updatedRoots.some(function (n) { return holdsMatch(n, 'ins.diff-marker'); }))
        return;
      var list = root ? root.querySelectorAll('ins.diff-marker') : [];
      markersSeen = list.length > 0;
      if (!list.length) return;
      var box = root.getBoundingClientRect();
      var margin = Math.max(2, box.left + (parseFloat(getComputedStyle(root).paddingLeft) || 0) - 24);
      var at = [];
      list.forEach(function (m) {
        var r = m.getBoundingClientRect();
        at.push(r.width || r.height ? r.left - (parseFloat(getComputedStyle(m).marginLeft) || 0) : null);
      });
      list.forEach(function (m, i) {
        var left = at[i] === null ? '' : Math.round(margin - at[i]) + 'px';
        if (m.style.marginLeft !== left) m.style.marginLeft = left;
      });
    }
    D.placeDiffMarkers = placeDiffMarkers;
    Vantry.hooks.register('update', placeDiffMarkers);
    window.addEventListener('resize', placeDiffMarkers);
    window.addEventListener('load', placeDiffMarkers);
    ready(placeDiffMarkers);
    // The letters before a badge move it once the page's fonts are in.
    if (document.fonts && document.fonts.ready) document.fonts.ready.then(placeDiffMarkers);
    ready(function () {
      addStyle('vt-page-tools-css',
        '#wrapper .vt-collapse-hidden{display:none!important}' +
        '#wrapper .vt-collapsible{cursor:pointer}' +
        '#wrapper .vt-collapsible::before{content:"\\25BE";display:inline-block;width:1em;margin-left:-1em;' +
        'font-size:.7em;opacity:.5}' +
        '#wrapper .vt-collapsible.vt-collapsed::before{content:"\\25B8"}' +
        '#wrapper a.vt-invalid-link{text-decoration:line-through;color:#c0392b}' +
        '#wrapper .vt-critic-current{outline:2px solid rgba(89,190,218,.9)}' +
        '#vt-toc-panel li.vt-toc-current>a{font-weight:bold}');
      markHeadings();
    });
    // A changed page configuration (collapsibleHeadlines) applies to the headings at once.
    var updateConfig = Vantry.config.update;
    Vantry.config.update = function (done) {
      return updateConfig(function (config) {
        markHeadings();
        if (typeof done === 'function') done(config);
      });
    };
  })();

