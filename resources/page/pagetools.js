// page/pagetools.js: Page tools, in one function that find.js goes on with and closes:
// included-file boundaries (Vantry.inclusions), the contents panel (Vantry.toc), folding sections
// (Vantry.collapsible), autoscroll, change navigation (Vantry.criticmarkup), the zoomed overview
// (Vantry.zoom) and bookmarks.
// May call: the core layer (core, groups, patching, main, tracking), no other feature.

  // ---- Page tools: included-file boundaries, contents panel, folding sections, link checks,
  // autoscroll, heading and change navigation, bookmarks clearing and the zoomed overview ----
  (function () {
    function wrapper() { return document.getElementById('wrapper'); }
    function levelOf(el) { return Number(el.tagName.charAt(1)); }
    function pageTop(el) { return el.getBoundingClientRect().top + window.scrollY; }
    // Hidden markers (display:none) measured where they would stand.
    function markerTop(el) {
      var style = el.getAttribute('style');
      el.style.display = 'inline-block';
      var top = pageTop(el);
      if (style === null) el.removeAttribute('style');
      else el.setAttribute('style', style);
      return top;
    }
    function scrollToTop(top) { window.scrollTo(window.scrollX, Math.max(0, top - 40)); }
    // The page's own rules; screen only, so that printing shows everything.
    function addStyle(id, css) { styleOnce(id, '@media screen {' + css + '}'); }
    function ready(fn) {
      if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', fn);
      else fn();
    }

    // Included files: each range between a begininclude span and its endinclude span gets a
    // framed box with the file's name, drawn over the page (the content is not touched).
    var I = Vantry.inclusions = Vantry.inclusions || {};
    function includeRanges() {
      var root = wrapper();
      if (!root) return [];
      var markers = root.querySelectorAll('span.begininclude, span.endinclude');
      var open = [], ranges = [];
      for (var i = 0; i < markers.length; i++) {
        var m = markers[i];
        if (m.classList.contains('begininclude')) { open.push(m); continue; }
        // The end closes the innermost open include of its name (or the innermost at all).
        var at = open.length - 1;
        while (at >= 0 && open[at].getAttribute('data-path') !== m.getAttribute('data-path')) at--;
        if (at < 0) at = open.length - 1;
        if (at < 0) continue;
        ranges.push({ begin: open[at], end: m, depth: at });
        open.splice(at, 1);
      }
      return ranges;
    }
    function drawChart(chart) {
      chart.textContent = '';
      includeRanges().forEach(function (r) {
        var file = r.begin.getAttribute('data-file') || r.begin.getAttribute('data-path') || '';
        var title = r.begin.getAttribute('data-path') || file;
        // What lies between the two markers, as laid out.
        var range = document.createRange();
        range.setStartAfter(r.begin);
        range.setEndBefore(r.end);
        var rect = range.getBoundingClientRect();
        var top = rect.height ? rect.top + window.scrollY : markerTop(r.begin);
        var bottom = rect.height ? rect.bottom + window.scrollY : top;
        var box = document.createElement('div');
        box.className = 'vt-include-range';
        box.setAttribute('data-file', file);
        box.style.cssText = 'position:absolute;left:' + (4 + 6 * r.depth) + 'px;right:' + (4 + 6 * r.depth) +
          'px;top:' + top + 'px;height:' + (bottom - top) + 'px;border:1px dashed rgba(89,190,218,.9);' +
          'border-left-width:4px;box-sizing:border-box;pointer-events:none';
        var label = document.createElement('div');
        label.className = 'vt-include-label';
        label.textContent = file.split('/').pop() || title;
        label.title = file;
        label.style.cssText = 'position:absolute;top:0;right:0;padding:1px 6px;font:11px sans-serif;' +
          'color:#fff;background:rgba(89,190,218,.9);pointer-events:auto';
        box.appendChild(label);
        chart.appendChild(box);
      });
    }
    I.showing = function () { return !!document.getElementById('vtincludechart'); };
    I.showChart = function () {
      if (!document.body) return false;
      var chart = document.getElementById('vtincludechart');
      if (!chart) {
        chart = document.createElement('div');
        chart.id = 'vtincludechart';
        chart.style.cssText = 'position:absolute;left:0;top:0;width:100%;height:0;z-index:9990;pointer-events:none';
        document.body.appendChild(chart);
      }
      drawChart(chart);
      return true;
    };
    I.hideChart = function () {
      var chart = document.getElementById('vtincludechart');
      if (chart && chart.parentNode) chart.parentNode.removeChild(chart);
      return false;
    };
    // Answers whether the boundaries are shown now.
    I.toggleChart = function () { return I.showing() ? I.hideChart() : I.showChart(); };
    function redrawChart() {
      var chart = document.getElementById('vtincludechart');
      if (chart) drawChart(chart);
    }

    // The contents panel: the page's headings as links, filtered as one types.
    var T = Vantry.toc = Vantry.toc || {};
    T.showing = false;
    T.fastSearch = false;
    function tocEntries() {
      return headingsIn(wrapper()).filter(function (h) { return (h.textContent || '').trim() !== ''; });
    }
    // One entry of the panel: its text, the element it goes to, and its own look.
    function addEntry(list, text, target, linkStyle, itemStyle, className) {
      var li = document.createElement('li');
      if (className) li.className = className;
      var a = document.createElement('a');
      a.textContent = text;
      if (target.id) a.setAttribute('href', '#' + target.id);
      a.style.cssText = 'color:inherit;text-decoration:none;cursor:pointer' + linkStyle;
      li.style.cssText = 'margin:.15em 0' + itemStyle;
      li.vtHeading = target;
      a.addEventListener('click', function (e) {
        e.preventDefault();
        e.stopPropagation();
        choose(li);
      });
      li.appendChild(a);
      list.appendChild(li);
    }
    function fillPanel(panel) {
      var list = panel.querySelector('ul');
      list.textContent = '';
      var entries = tocEntries();
      var base = entries.length ? Math.min.apply(null, entries.map(levelOf)) : 1;
      entries.forEach(function (h) {
        addEntry(list, (h.textContent || '').replace(/\s+/g, ' ').trim(), h, '',
                 ';padding-left:' + (levelOf(h) - base) + 'em');
      });
      // "includeFootnotesInSidebar": the notes follow the headings, each by its first words.
      var notes = Vantry.config.includeFootnotesInSidebar ? footnotesIn(wrapper()) : [];
      notes.forEach(function (note, i) {
        var words = (note.textContent || '').replace(/[\u21A9\uFE0E]/g, '').replace(/\s+/g, ' ').trim();
        addEntry(list, (i + 1) + '. ' + (words.length > 60 ? words.slice(0, 60) + '\u2026' : words), note,
                 ';font-size:.9em;opacity:.8',
                 i === 0 ? ';margin-top:.6em;border-top:1px solid #ddd;padding-top:.4em' : '', 'vt-toc-footnote');
      });
      filterPanel(panel);
    }
    // The notes of the page's notes list (MultiMarkdown's "fn:…" items and GFM's "fn-…").
    function footnotesIn(root) {
      if (!root) return [];
      return Array.prototype.slice.call(root.querySelectorAll(
        '.footnotes li[id], section[data-footnotes] li[id], .footnote-definition[id]'));
    }
    function visibleItems(panel) {
      return Array.prototype.filter.call(panel.querySelectorAll('li'), function (li) { return li.style.display !== 'none'; });
    }
    // Every word typed must occur in the heading's text, in any case.
    function filterPanel(panel) {
      var words = panel.querySelector('input').value.toLowerCase().split(/\s+/).filter(Boolean);
      panel.querySelectorAll('li').forEach(function (li) {
        var text = li.textContent.toLowerCase();
        var hit = words.every(function (w) { return text.indexOf(w) >= 0; });
        li.style.display = hit ? '' : 'none';
      });
    }
    function choose(li) {
      if (li && li.vtHeading && li.vtHeading.isConnected) {
        // A note is revealed with the top-level block that holds it.
        var block = li.vtHeading, root = wrapper();
        while (block.parentElement && block.parentElement !== root && !isGroup(block.parentElement))
          block = block.parentElement;
        if (Vantry.collapsible && Vantry.collapsible.reveal) Vantry.collapsible.reveal(block);
        scrollToTop(pageTop(li.vtHeading));
      }
      if (T.fastSearch) T.hide();
    }
    function makePanel() {
      var panel = document.createElement('nav');
      panel.id = 'vt-toc-panel';
      panel.style.cssText = 'position:fixed;top:0;right:0;bottom:0;width:18em;max-width:60%;overflow:auto;' +
        'z-index:99990;padding:.6em;box-sizing:border-box;font:13px sans-serif;color:#222;' +
        // Opaque whatever the style says of navigation blocks: the body never shows through.
        'background:#fafafa!important;opacity:1!important;border-left:1px solid #ccc';
      var input = document.createElement('input');
      input.id = 'vt-toc-filter';
      input.type = 'search';
      input.placeholder = 'Filter';
      input.style.cssText = 'width:100%;box-sizing:border-box;margin-bottom:.4em';
      input.addEventListener('input', function () { filterPanel(panel); });
      input.addEventListener('keydown', function (e) {
        if (e.key === 'Enter') { e.preventDefault(); choose(visibleItems(panel)[0]); }
        else if (e.key === 'Escape') { e.preventDefault(); T.hide(); }
      });
      var list = document.createElement('ul');
      list.style.cssText = 'list-style:none;margin:0;padding:0';
      panel.appendChild(input);
      panel.appendChild(list);
      return panel;
    }
    T.show = function () {
      if (!document.body) return false;
      var panel = document.getElementById('vt-toc-panel');
      if (!panel) { panel = makePanel(); document.body.appendChild(panel); }
      fillPanel(panel);
      panel.style.display = '';
      T.showing = true;
      T.markCurrent();
      if (T.fastSearch) T.focusTypeahead(true);
      return true;
    };
    T.hide = function () {
      var panel = document.getElementById('vt-toc-panel');
      if (panel) {
        // A hidden field keeps the keyboard unless it lets go: the page's keys come back.
        if (panel.contains(document.activeElement) && document.activeElement.blur) document.activeElement.blur();
        panel.style.display = 'none';
        panel.querySelector('input').value = '';
        filterPanel(panel);
      }
      T.showing = false;
      T.fastSearch = false;
      return false;
    };
    T.toggle = function () { return T.showing ? T.hide() : T.show(); };
    // Escape closes the panel wherever the keyboard is.
    document.addEventListener('keydown', function (e) {
      if (e.key !== 'Escape' || !T.showing) return;
      e.preventDefault();
      T.hide();
    }, true);
    // With "TOCTracksPosition" on, the panel marks the entry of the heading the view is in and
    // keeps it in sight as the page scrolls (read once a frame at most).
    var trackQueued = false;
    T.markCurrent = function () {
      trackQueued = false;
      var panel = document.getElementById('vt-toc-panel');
      if (!panel || !T.showing) return '';
      var items = panel.querySelectorAll('li'), current = null;
      if (Vantry.config.TOCTracksPosition) {
        for (var i = 0; i < items.length; i++) {
          var h = items[i].vtHeading;
          if (!h || !h.isConnected) continue;
          if (h.getBoundingClientRect().top > 40) break;
          current = items[i];
        }
      }
      for (var k = 0; k < items.length; k++) items[k].classList.toggle('vt-toc-current', items[k] === current);
      if (current) {
        var top = current.offsetTop, bottom = top + current.offsetHeight;
        if (top < panel.scrollTop || bottom > panel.scrollTop + panel.clientHeight)
          panel.scrollTop = Math.max(0, top - panel.clientHeight / 2);
      }
      return current ? current.textContent : '';
    };
    window.addEventListener('scroll', function () {
      if (!T.showing || !Vantry.config.TOCTracksPosition || trackQueued) return;
      trackQueued = true;
      if (typeof requestAnimationFrame === 'function') requestAnimationFrame(T.markCurrent);
      else setTimeout(T.markCurrent, 16);
    }, { passive: true });
    // The filter field focused; `select` selects what it holds so typing replaces it.
    T.focusTypeahead = function (select) {
      var input = document.getElementById('vt-toc-filter');
      if (!input || !T.showing) return false;
      input.focus();
      if (select) input.select();
      return true;
    };

    // Folding sections: a heading's section is what follows it, up to the next heading of its
    // level or higher. Folded headings are remembered by id across updates.
    var C = Vantry.collapsible = Vantry.collapsible || {};
    var folded = {};
    function foldKey(h) { return h.id || ('text:' + (h.textContent || '').trim()); }
    function isFolded(h) { return h.classList.contains('vt-collapsed'); }
    function parentsOfHeadings() {
      var parents = [];
      headingsIn(wrapper()).forEach(function (h) {
        var parent = isGroup(h.parentElement) ? h.parentElement.parentElement : h.parentElement;
        if (parent && parents.indexOf(parent) < 0) parents.push(parent);
      });
      return parents;
    }
    function applyFolding() {
      // Nothing folded and nothing hidden: no walk over the whole page (every save runs this).
      if (!Object.keys(folded).length && !document.querySelector('#wrapper .vt-collapsed') &&
          !document.querySelector('#wrapper .vt-collapse-hidden')) return;
      parentsOfHeadings().forEach(function (parent) {
        var open = [];
        for (var el = firstElementIn(parent); el; el = siblingElement(el, true)) {
          var heading = /^H[1-6]$/.test(el.tagName);
          if (heading) while (open.length && open[open.length - 1].level >= levelOf(el)) open.pop();
          var hidden = open.some(function (o) { return o.folded; });
          el.classList.toggle('vt-collapse-hidden', hidden);
          if (heading) open.push({ level: levelOf(el), folded: isFolded(el) });
        }
      });
    }
    var marked = false;  // some heading carries the folding classes
    function setFolded(h, on) {
      marked = true;
      h.classList.toggle('vt-collapsed', !!on);
      h.classList.add('vt-collapsible');
      if (on) folded[foldKey(h)] = true;
      else delete folded[foldKey(h)];
    }
    function markHeadings() {
      var enabled = !!Vantry.config.collapsibleHeadlines;
      // Off, with nothing folded or marked: nothing to put on or take off.
      if (!enabled && !marked && !Object.keys(folded).length) return;
      marked = enabled || Object.keys(folded).length > 0;
      headingsIn(wrapper()).forEach(function (h) {
        var wasFolded = !!folded[foldKey(h)];
        h.classList.toggle('vt-collapsed', wasFolded);
        h.classList.toggle('vt-collapsible', enabled || wasFolded);
      });
      applyFolding();
    }
    C.collapseAll = function (collapse) {
      headingsIn(wrapper()).forEach(function (h) { setFolded(h, !!collapse); });
      if (!collapse) folded = {};
      markHeadings();
      return true;
    };
    C.toggle = function (h) {
      if (!h) return false;
      setFolded(h, !isFolded(h));
      applyFolding();
      return isFolded(h);
    };
    // Unfolds the headings above an element so that it shows.
    C.reveal = function (el) {
      var changed = false;
      for (var hidden = el; hidden && hidden.classList && hidden.classList.contains('vt-collapse-hidden');) {
        var prev = siblingElement(hidden, false);
        while (prev && !(/^H[1-6]$/.test(prev.tagName) && isFolded(prev) &&
               (!/^H[1-6]$/.test(hidden.tagName) || levelOf(prev) < levelOf(hidden)))) prev = siblingElement(prev, false);
        if (!prev) break;
        setFolded(prev, false);
        changed = true;
        applyFolding();
        hidden = el;
      }
      if (changed) applyFolding();
      return changed;
    };
    document.addEventListener('click', function (e) {
      var h = e.target && e.target.closest ? e.target.closest('#wrapper .vt-collapsible') : null;
      if (!h || e.defaultPrevented || (e.target.closest && e.target.closest('a'))) return;
      var withKey = e.ctrlKey || e.metaKey;
      if (Vantry.config.requireCmdToCollapse && !withKey) return;
      e.preventDefault();
      C.toggle(h);
    });

    // Link checks: the native side checks each web link and each link to a local file and
    // answers through Vantry.url.finishValidation (at most 500 links a request). The note
    // says how many are being checked, then how many are broken, and goes.
    var U = Vantry.url;
    U.check = 0;
    U.notChecked = 0;
    var noteText = '', noteTimer = 0, giveUpTimer = 0;
    function linkNote(text, ms) {
      if (noteTimer) clearTimeout(noteTimer);
      noteTimer = 0;
      // Only the link check's own note is taken away.
      var el = document.getElementById('vt-tip');
      if (text || (el && el.textContent === noteText && el.style.display !== 'none')) Vantry.message.tip(text);
      noteText = text;
      if (text && ms) noteTimer = setTimeout(function () { linkNote(''); }, ms);
    }
    function finishCheck() {
      if (giveUpTimer) clearTimeout(giveUpTimer);
      giveUpTimer = 0;
      var skipped = U.notChecked + Math.max(0, U.pending), checked = U.total - skipped, broken = U.broken;
      U.pending = 0;
      var text = !checked ? '' : broken ? broken + ' of ' + checked + (checked === 1 ? ' link is' : ' links are') + ' broken'
        : checked === 1 ? 'The link works' : 'All ' + checked + ' links work';
      if (skipped) text += (text ? ', ' : '') + skipped + (skipped === 1 ? ' link' : ' links') + ' not checked';
      linkNote(text, 5000);
    }
    U.linkRecords = function () {
      var seen = {}, records = [];
      var here = location.href.split('#')[0];
      document.querySelectorAll('#wrapper a[href]').forEach(function (a) {
        var url = a.href;
        if (seen[url]) return;
        var scheme = String(url).split(':')[0].toLowerCase() + ':';
        var web = scheme === 'http:' || scheme === 'https:';
        // A file beside the page (its address mirrors the file's path) or named as a file URL;
        // a jump inside this page is no link to check.
        var local = (scheme === location.protocol || scheme === 'file:') && String(url).split('#')[0] !== here;
        if (!web && !local) return;
        seen[url] = true;
        records.push({ url: url, text: (a.textContent || '').trim().slice(0, 200), check: U.check });
      });
      return records;
    };
    U.validateAll = function () {
      U.check++;
      document.querySelectorAll('#wrapper a[href]').forEach(function (a) {
        a.classList.remove('vt-invalid-link', 'vt-valid-link');
        a.removeAttribute('data-vt-link-status');
      });
      var records = U.linkRecords();
      U.results = [];
      U.total = records.length;
      U.pending = records.length;
      U.broken = 0;
      U.notChecked = 0;
      if (giveUpTimer) clearTimeout(giveUpTimer);
      giveUpTimer = 0;
      if (!records.length) {
        linkNote('No links to check', 4000);
        return 0;
      }
      linkNote('Checking ' + records.length + (records.length === 1 ? ' link' : ' links') + '\u2026');
      var check = U.check;
      for (var i = 0; i < records.length; i += 500) {
        var batch = records.slice(i, i + 500);
        var answer = cocoa('validateURL', JSON.stringify(batch));
        // The native side answers how many of them it checks; the others are not waited for.
        if (answer && typeof answer.then === 'function') {
          answer.then((function (sent) {
            return function (taken) {
              if (check !== U.check || typeof taken !== 'number' || !U.pending) return;
              // The ones it does not check (links the document does not hold) are said so.
              var refused = Math.max(0, sent - taken);
              U.pending -= refused;
              U.notChecked += refused;
              if (U.pending <= 0) finishCheck();
            };
          })(batch.length));
        }
      }
      // No answer for long (a server that never replies) ends the check all the same.
      giveUpTimer = setTimeout(function () { if (check === U.check && U.pending > 0) finishCheck(); }, 120000);
      return records.length;
    };
    U.noteAnswer = function (record) {
      if (!record || record.check !== U.check || U.pending <= 0) return;
      if (!(record.status >= 200 && record.status < 400)) U.broken++;
      U.pending--;
      if (U.pending <= 0) finishCheck();
    };
    // New text in the page ends the check and what its note said.
    var updatePreview = Vantry.main.updatePreview;
    Vantry.main.updatePreview = function () {
      var done = updatePreview.apply(this, arguments);
      if (done && (U.pending > 0 || noteText)) {
        if (giveUpTimer) clearTimeout(giveUpTimer);
        giveUpTimer = 0;
        U.check++;
        U.pending = 0;
        linkNote('');
      }
      return done;
    };

    // Autoscroll: the page moves at a reading speed in words per minute, taken as the page's
    // height over its word count.
    var A = Vantry.autoscroll = Vantry.autoscroll || {};
    A.scrolling = false;
    A.paused = false;
    A.direction = 1;
    var timer = null, lastTick = 0, carry = 0;
    A.wpm = function () {
      var wpm = Number(A.wordsPerMinute || Vantry.config.autoScrollWPM) || 200;
      return Math.max(10, Math.min(2000, wpm));
    };
    A.setWPM = function (wpm) {
      var n = Number(wpm);
      if (!(n > 0)) return false;
      A.wordsPerMinute = Math.max(10, Math.min(2000, Math.round(n)));
      return true;
    };
    function pixelsPerSecond() {
      var root = wrapper() || document.body;
      if (Vantry.util && Vantry.util.wholeLists) Vantry.util.wholeLists();
      var words = ((root && (root.innerText || root.textContent)) || '').split(/\s+/).filter(Boolean).length;
      var height = Math.max(document.documentElement.scrollHeight, document.body ? document.body.scrollHeight : 0);
      var perWord = words ? height / words : 4;
      return A.wpm() / 60 * perWord;
    }
    function tick() {
      var now = Date.now();
      var seconds = Math.min(0.5, (now - lastTick) / 1000);
      lastTick = now;
      if (A.paused) return;
      carry += A.direction * pixelsPerSecond() * seconds;
      var step = carry > 0 ? Math.floor(carry) : Math.ceil(carry);
      if (!step) return;
      carry -= step;
      var before = window.scrollY;
      window.scrollBy(0, step);
      var max = document.documentElement.scrollHeight - window.innerHeight;
      if ((A.direction > 0 && window.scrollY >= max - 1) || (A.direction < 0 && window.scrollY <= 0) ||
          window.scrollY === before) A.stop();
    }
    A.start = function () {
      A.paused = false;
      A.scrolling = true;
      carry = 0;
      lastTick = Date.now();
      if (!timer) timer = setInterval(tick, 30);
      return true;
    };
    A.stop = function () {
      if (timer) clearInterval(timer);
      timer = null;
      A.scrolling = false;
      A.paused = false;
      A.direction = 1;
      return false;
    };
    A.toggle = function () { return A.scrolling ? A.stop() : A.start(); };
    A.pause = function () {
      if (!A.scrolling) return false;
      A.paused = !A.paused;
      lastTick = Date.now();
      Vantry.message.tip(A.paused ? 'Autoscroll paused' : '');
      return A.paused;
    };
    A.reverse = function () { A.direction = -A.direction; return A.direction; };
    function changeSpeed(by) {
      A.wordsPerMinute = Math.max(10, Math.min(2000, A.wpm() + by));
      Vantry.message.tip(A.wordsPerMinute + ' WPM');
      return A.wordsPerMinute;
    }
    A.faster = function () { return changeSpeed(20); };
    A.slower = function () { return changeSpeed(-20); };

    // Headings, for the scripting outline and for links to a heading of a page still loading.
    var D = Vantry.document;
    if (!Array.isArray(D.headers)) D.headers = [];
    D.allHeaders = function () {
      var all = headingsIn(wrapper() || document.body);
      D.headers = all.slice();
      return all;
    };
    // Jumps to the heading now, or once an update brings it (for up to 10 seconds).
    var wantedHeading = null;
    D.jumpToHeaderWhenReady = function (id) {
      id = String(id || '');
      if (!id) return false;
      var el = document.getElementById(id);
      if (el) {
        if (C.reveal) C.reveal(el);
        wantedHeading = null;
        return D.jumpToHeader(id);
      }
      wantedHeading = { id: id, until: Date.now() + 10000 };
      return false;
    };
    function jumpToWantedHeading() {
      if (!wantedHeading) return;
      if (Date.now() > wantedHeading.until) { wantedHeading = null; return; }
      if (document.getElementById(wantedHeading.id)) D.jumpToHeaderWhenReady(wantedHeading.id);
    }
    // Folds every section but the one at the top of the view (and those around it).
    D.focusCurrentSection = function () {
      var all = headingsIn(wrapper());
      var current = null;
      for (var i = 0; i < all.length; i++) {
        if (all[i].getBoundingClientRect().top > 60) break;
        current = all[i];
      }
      if (!current) current = all[0];
      if (!current) return false;
      var keep = [current];
      var level = levelOf(current);
      for (var j = all.indexOf(current) - 1; j >= 0; j--) {
        if (levelOf(all[j]) < level) { keep.push(all[j]); level = levelOf(all[j]); }
      }
      all.forEach(function (h) { setFolded(h, keep.indexOf(h) < 0); });
      applyFolding();
      scrollToTop(pageTop(current));
      return true;
    };
    // Steps through page marks in reading order from the view: the next one below its top,
    // or the previous one above it; wraps around.
    function stepTo(list, direction, topOf) {
      if (!list.length) return null;
      var here = window.scrollY + 41;
      var tops = list.map(topOf);
      var pick = -1;
      if (direction > 0) {
        for (var i = 0; i < tops.length; i++) if (tops[i] > here + 1) { pick = i; break; }
        if (pick < 0) pick = 0;
      } else {
        for (var j = tops.length - 1; j >= 0; j--) if (tops[j] < here - 1) { pick = j; break; }
        if (pick < 0) pick = tops.length - 1;
      }
      scrollToTop(tops[pick]);
      return list[pick];
    }
    function diffMarkers() {
      var list = Array.prototype.slice.call(document.querySelectorAll('#wrapper ins.diff-marker'));
      return list.sort(function (a, b) { return markerTop(a) - markerTop(b); });
    }
    function markerStep(direction) {
      var m = stepTo(diffMarkers(), direction, markerTop);
      return m ? Number(m.getAttribute('data-counter')) || 0 : -1;
    }
    D.nextDiffMarker = function () { return markerStep(Vantry.config.reverseDiffOrder ? -1 : 1); };
    D.previousDiffMarker = function () { return markerStep(Vantry.config.reverseDiffOrder ? 1 : -1); };

    // CriticMarkup changes, one after another.
    var K = Vantry.criticmarkup = Vantry.criticmarkup || {};
    function criticMarks() {
      var list = Array.prototype.slice.call(document.querySelectorAll(
        '#wrapper ins.crit, #wrapper del.crit, #wrapper mark.crit, #wrapper span.critic'));
      // A substitution's halves (and marks nested in marks) count once.
      return list.filter(function (el, i) {
        var prev = list[i - 1];
        return !(prev && (prev.contains(el) || (prev.nextSibling === el && prev.tagName === 'DEL' && el.tagName === 'INS')));
      });
    }
    function criticStep(direction) {
      var el = stepTo(criticMarks(), direction, pageTop);
      document.querySelectorAll('#wrapper .vt-critic-current').forEach(function (c) { c.classList.remove('vt-critic-current'); });
      if (el) el.classList.add('vt-critic-current');
      return !!el;
    }
    K.next = function () { return criticStep(1); };
    K.prev = function () { return criticStep(-1); };

    // Bookmarks (b.bookmark marks in the text) taken out again, keeping their text.
    var B = Vantry.bookmarks;
    function unwrap(el) {
      var parent = el.parentNode;
      if (!parent) return;
      while (el.firstChild) parent.insertBefore(el.firstChild, el);
      parent.removeChild(el);
      parent.normalize();
    }
    function bookmarkMarks() { return Array.prototype.slice.call(document.querySelectorAll('#wrapper b.bookmark')); }
    function afterClearing() {
      if (B.report) B.report();
      if (B.update) B.update();
      if (B.miniMapPath && Vantry.config.enableMiniMap) cocoa('updateThumb');
    }
    B.clearAll = function () {
      var marks = bookmarkMarks();
      marks.forEach(unwrap);
      afterClearing();
      return marks.length;
    };
    // The focused bookmark: the one nearest the middle of the view.
    B.clearCurrent = function () {
      var marks = bookmarkMarks();
      if (!marks.length) return false;
      var middle = window.innerHeight / 2, best = marks[0], distance = Infinity;
      marks.forEach(function (m) {
        var d = Math.abs(m.getBoundingClientRect().top - middle);
        if (d < distance) { distance = d; best = m; }
      });
      unwrap(best);
      afterClearing();
      return true;
    };

    // The zoomed overview: the whole page scaled to the window; a click (or zooming in again)
    // returns to full size at that place.
    var Z = Vantry.zoom = Vantry.zoom || {};
    Z.isZoomed = false;
    var zoomScale = 1;
    Z.zoomOut = function () {
      var root = wrapper();
      if (!root || Z.isZoomed) return false;
      var height = Math.max(document.documentElement.scrollHeight, 1);
      zoomScale = Math.max(0.1, Math.min(0.5, window.innerHeight / height));
      Z.fraction = window.scrollY / height;
      // CSS zoom, unlike a transform, shrinks the layout too: the overview scrolls no further.
      root.style.zoom = String(zoomScale);
      document.documentElement.classList.add('vt-zoomed');
      Z.isZoomed = true;
      window.scrollTo(0, 0);
      return true;
    };
    Z.zoomIn = function (pageY) {
      var root = wrapper();
      if (!root || !Z.isZoomed) return false;
      root.style.zoom = '';
      document.documentElement.classList.remove('vt-zoomed');
      Z.isZoomed = false;
      var height = document.documentElement.scrollHeight;
      var y = typeof pageY === 'number' ? pageY / zoomScale - window.innerHeight / 2 : Z.fraction * height;
      window.scrollTo(0, Math.max(0, y));
      return true;
    };
    document.addEventListener('click', function (e) {
      if (!Z.isZoomed || e.defaultPrevented) return;
      e.preventDefault();
      var root = wrapper();
      var offset = root ? root.getBoundingClientRect().top + window.scrollY : 0;
      Z.zoomIn(e.pageY - offset);
    }, true);

    // Adding a bookmark: an empty b.bookmark mark at the start of the first block in view.
    // The marks' places go to the native mini map, which draws them beside the page.
    var BLOCKS = 'p,li,h1,h2,h3,h4,h5,h6,blockquote,pre,td,th,dt,dd,figure';
    function bookmarkTitle(block) {
      return (block.textContent || '').replace(/\s+/g, ' ').trim().slice(0, 80);
    }
    B.report = function () {
      var height = Math.max(document.documentElement.scrollHeight, 1);
      var list = bookmarkMarks().map(function (m, i) {
        m.setAttribute('data-vt-bookmark-index', String(i));
        var block = m.parentNode && m.parentNode.closest ? m.parentNode.closest(BLOCKS) : null;
        return { index: i, ratio: Math.max(0, Math.min(1, (m.getBoundingClientRect().top + window.scrollY) / height)),
                 title: bookmarkTitle(block || m.parentNode || m) };
      });
      cocoa('updateMiniMapBookmarks', JSON.stringify(list));
      return list.length;
    };
    B.add = function () {
      var root = wrapper();
      if (!root) return -1;
      var blocks = root.querySelectorAll(BLOCKS), target = null;
      for (var i = 0; i < blocks.length; i++) {
        var r = blocks[i].getBoundingClientRect();
        if (r.height > 0 && r.bottom > 0 && r.top >= -1) { target = blocks[i]; break; }
      }
      if (!target) return -1;
      var first = target.firstChild;
      if (!(first && first.nodeType === 1 && first.matches('b.bookmark'))) {
        var mark = document.createElement('b');
        mark.className = 'bookmark';
        target.insertBefore(mark, first);
      }
      B.report();
      if (B.update) B.update();
      return Number(target.firstChild.getAttribute('data-vt-bookmark-index'));
    };
    // Shows or hides the mini map strip; the bookmark marks go with it.
    B.toggle = function () {
      if (typeof B.shown !== 'boolean') B.shown = !!(Vantry.config.enableMiniMap && B.miniMapPath);
      B.shown = !B.shown;
      if (!B.shown) {
        cocoa('hideMiniMapOverlay');
        cocoa('updateMiniMapBookmarks', '[]');
        return false;
      }
      if (Vantry.config.enableMiniMap) {
        if (B.miniMapPath) cocoa('showMiniMapOverlay', B.miniMapPath);
        else cocoa('updateThumb');
      }
      B.report();
      return true;
    };

