// page/main.js: The page's state and the window.Vantry namespace: the base element, selection HTML,
// log and styleOnce, hooks, the state pushed to the window and the menus' questions, then the
// Vantry object itself (config, hooks, main.updatePreview, position, util, document, print, theme,
// font size, spelling, scroll sync, storage, messages, mermaid, handlers, bookmarks).
// May call: its layer (core, groups, patching, tracking).

  // Whether the page holds a base element with an address (one of the document's own): looked
  // up once, since a search of a large page costs milliseconds at every save, and again after
  // an update that brings one.
  var pageBase;
  function pageHoldsBase() {
    if (pageBase === undefined) pageBase = !!document.querySelector('base[href]');
    return pageBase;
  }

  // A folder's absolute path as the way to it from the page's own folder ("../pictures/"):
  // a page's style can read the base element's address and send it away, and the path names
  // where the user's files lie, the account's name among it. Links resolve just the same.
  function fromPageFolder(path) {
    var target, here;
    try {
      target = new URL(path, location.href);
      here = new URL('./', location.href);
    } catch (e) {
      return path;
    }
    if (target.origin !== here.origin) return path;
    var to = target.pathname.split('/'), from = here.pathname.split('/');
    from.pop();  // the page's folder ends in "/"
    var same = 0;
    while (same < from.length && same < to.length - 1 && from[same] === to[same]) same++;
    var up = [];
    for (var i = same; i < from.length; i++) up.push('..');
    var rest = up.concat(to.slice(same)).join('/');
    return (rest.charAt(0) === '.' ? '' : './') + rest + target.search + target.hash;
  }

  var debugLevel = 0;
  // The selected part of the page as HTML; '' when nothing is selected.
  function selectionHTML(forMarkdown) {
    var sel = window.getSelection ? window.getSelection() : null;
    if (!sel || sel.rangeCount === 0 || sel.isCollapsed) return '';
    var box = document.createElement('div');
    for (var i = 0; i < sel.rangeCount; i++) {
      var range = sel.getRangeAt(i);
      var fragment = range.cloneContents();
      var pre = range.commonAncestorContainer;
      while (pre && pre.nodeType !== 1) pre = pre.parentNode;
      var code = pre && pre.closest ? pre.closest('pre') : null;
      if (code && !fragment.querySelector('pre')) {
        // A selection inside one code block keeps its block.
        var wrap = document.createElement('pre');
        var inner = code.querySelector('code');
        var c = document.createElement('code');
        if (forMarkdown && inner && inner.className) c.className = inner.className;
        c.appendChild(fragment);
        wrap.appendChild(c);
        box.appendChild(wrap);
      } else {
        box.appendChild(fragment);
      }
    }
    unwrapGroupsIn(box);
    if (forMarkdown) formulasAsTeX(box);
    return box.innerHTML;
  }

  // Typeset formulas as the TeX they were typeset from, "$...$" inline and "$$...$$" displayed:
  // the Markdown copy has no other way to hold them (MathJax's containers were dropped, KaTeX's
  // drawing read as "E=mc2"). MathJax's source is on its container (mathjax-setup.js), KaTeX's
  // in its annotation.
  function formulasAsTeX(box) {
    var asText = function (el, tex, display) {
      el.parentNode.replaceChild(document.createTextNode(display ? '$$' + tex + '$$' : '$' + tex + '$'), el);
    };
    box.querySelectorAll('mjx-container[data-vt-tex]').forEach(function (el) {
      asText(el, el.getAttribute('data-vt-tex'), el.hasAttribute('data-vt-display'));
    });
    var katexTeX = function (el) {
      var a = el.querySelector('annotation[encoding="application/x-tex"]');
      return a ? a.textContent : null;
    };
    box.querySelectorAll('.katex-display').forEach(function (el) {
      var tex = katexTeX(el);
      if (tex !== null) asText(el, tex, true);
    });
    box.querySelectorAll('.katex').forEach(function (el) {
      var tex = katexTeX(el);
      if (tex !== null) asText(el, tex, false);
    });
  }

  function log(level, message) {
    if (debugLevel > 0) cocoa('jslog', String(message), level);
  }

  // A style element of the page script's own, added once under its id.
  function styleOnce(id, css) {
    if (document.getElementById(id) || !document.head) return;
    var style = document.createElement('style');
    style.id = id;
    style.textContent = css;
    document.head.appendChild(style);
  }

  var hooks = {};
  function runHooks(name) {
    var list = hooks[name] || [];
    var results = [];
    for (var i = 0; i < list.length; i++) {
      try { results.push(list[i]()); } catch (e) { log(3, 'hook ' + name + ': ' + e); }
    }
    return Promise.all(results.map(function (r) { return Promise.resolve(r).catch(function () {}); }));
  }

  // The nodes the updates put in or changed since the update hooks last ran (null: the whole
  // content may have changed): the hooks run after updates that held them look there, as they
  // look at what a single update put in, not at the whole page again.
  var heldRoots = [];
  function runHeldHooks() {
    var roots = heldRoots;
    heldRoots = [];
    // (Those of one update are each there once; those of several may have gone since.)
    updatedRoots = roots && roots !== updatedRoots ? joinedRoots(null, roots) : roots;
    try { return runHooks('update'); } finally { updatedRoots = null; }
  }

  var state = { ready: false, heading: '', selection: '', x: 0, y: 0, bottom: false };
  // The questions the window's menus ask, answered with each report (text keys as asked).
  var menuQueries = [
    "(Vantry.speedread && Vantry.speedread.active && Vantry.speedread.active()) ? 'true' : 'false'",
    "(window.Vantry&&Vantry.util&&Vantry.util.isHorizontal&&Vantry.util.isHorizontal())?'true':'false'",
    "(window.Vantry&&Vantry.readingmode&&Vantry.readingmode.active&&Vantry.readingmode.active())?'true':'false'",
    "(window.Vantry&&Vantry.pager&&Vantry.pager.active)?'true':'false'",
    "(window.Vantry&&Vantry.highlights&&Vantry.highlights.getAll)?JSON.stringify(Vantry.highlights.getAll().length):'0'",
    "deckOverviewOpen"
  ];
  var menuAnswers = [
    function () { var v = window.Vantry; return !!(v && v.speedread && v.speedread.active && v.speedread.active()); },
    function () { return horizontalForMenus(); },
    function () { var v = window.Vantry; return !!(v && v.readingmode && v.readingmode.active && v.readingmode.active()); },
    function () { var v = window.Vantry; return !!(v && v.pager && v.pager.active); },
    function () { var v = window.Vantry; return String(v && v.highlights && v.highlights.getAll ? v.highlights.getAll().length : 0); },
    function () { var v = window.Vantry; return !!(v && v.deck && v.deck.overviewOpen && v.deck.overviewOpen()); }
  ];
  // The menus' question whether the page scrolls sideways comes with every state report, right
  // after an update changed the page: reading the layout then would force it (tens of ms on a
  // long page). The report carries the last answer, read again once the page has been laid out
  // for its next frame, and reports again when that answer changed.
  // An update that lands between that frame and the read would make the read lay the page out
  // at once, ahead of the update's own frame: the read then waits for the frame after it.
  // The page's own work after that frame (far changes of an update) reads the answer first,
  // while the layout is the frame's: after that work the read would lay it out anew.
  var horizontalAnswer = false, horizontalPending = false, horizontalDue = null, contentChanges = 0;
  function horizontalForMenus() {
    if (!horizontalPending) {
      horizontalPending = true;
      var read = function () {
        if (!horizontalPending) return;  // read already
        var t0 = performance.now();
        horizontalPending = false;
        horizontalDue = null;
        var v = window.Vantry;
        var now = !!(v && v.util && v.util.isHorizontal && v.util.isHorizontal());
        if (now !== horizontalAnswer) {
          horizontalAnswer = now;
          pushState();
        }
        measured('vt-horizontal', t0);
      };
      var afterFrame = function () {
        if (!horizontalPending) return;
        var seen = contentChanges;
        horizontalDue = function () { if (seen === contentChanges) read(); };
        setTimeout(function () {
          if (seen !== contentChanges && !document.hidden) requestAnimationFrame(afterFrame);
          else read();
        }, 0);
      };
      if (document.hidden || typeof requestAnimationFrame !== 'function') setTimeout(read, 100);
      else requestAnimationFrame(afterFrame);
    }
    return horizontalAnswer;
  }
  function pushState() {
    var queries = {};
    for (var i = 0; i < menuQueries.length; i++) {
      var answer = false;
      try { answer = menuAnswers[i](); } catch (e) {}
      queries[menuQueries[i]] = typeof answer === 'string' ? answer : (answer ? 'true' : 'false');
    }
    state.queries = queries;
    // In the application's own script world the bridge takes the state by a call that the
    // document's scripts cannot make; elsewhere (a plain page) by an event.
    if (typeof window.__vantryPushState === 'function') {
      try { window.__vantryPushState(state); } catch (e) {}
      return;
    }
    try { window.dispatchEvent(new CustomEvent('vantrystate', { detail: state })); } catch (e) {}
  }

  var tipTimer = 0;  // the tip that goes by itself
  var Vantry = {
    __ours: true,
    config: {
      loaded: false,
      includeMathJax: false,
      includeKatex: false,
      // Re-reads the page configuration; `done` runs once it is in.
      update: function (done) {
        return cocoa('getAllPreferences').then(function (json) {
          var prefs = parseJSON(json, null);
          if (prefs && typeof prefs === 'object') {
            for (var key in prefs) {
              if (Object.prototype.hasOwnProperty.call(prefs, key) &&
                  typeof Vantry.config[key] !== 'function') Vantry.config[key] = prefs[key];
            }
            Vantry.config.loaded = true;
            if (prefs.debugMode) debugLevel = Number(prefs.debugLevel) || 0;
          }
          applyConfig();
          if (typeof done === 'function') done(Vantry.config);
          return Vantry.config;
        });
      },
      init: function () { return Vantry.config.update(); },
      setDebug: function (level) { debugLevel = Number(level) || 0; }
    },

    hooks: {
      register: function (name, fn) {
        if (typeof fn !== 'function') return;
        (hooks[name] = hooks[name] || []).push(fn);
      },
      run: runHooks
    },

    main: {
      // Page features set up once per page; clearing one makes update() redo it.
      initted: { headerSections: false },
      update: function () {
        heldRoots = [];
        runHooks('update');
        return true;
      },
      // The update hooks held by the updates since they last ran (see holdHooks).
      runHeldHooks: runHeldHooks,
      // The in-place update: the new wrapper content, base folder, body classes and title.
      updatePreview: function (update) {
        update = update || {};
        var wrapper = document.getElementById('wrapper');
        // An answer made for a page whose rest is to come is taken by that part alone.
        if (!wrapper || update.held) return false;
        var t0 = performance.now();
        holdLaterGroupsForFrame();
        releaseLaterGroupsForUpdate();
        var x = window.scrollX, y = window.scrollY;
        // At the very top the view stays there; below it, with the text being read.
        var anchor = y > 0 ? readingAnchor(wrapper) : null;
        farRuns = null;
        if (update.patch && (update.patch.renumber || Array.isArray(update.patch.values))) readFarRuns(wrapper);
        // (A save that numbers notes anew leaves the far runs it changes by the reading above,
        // made in a few places: one read of every run's place would be as many as there are runs.)
        var runsBefore = update.patch && !farRuns ? runsBeforeMove(wrapper) : null;
        measured('vt-update-anchor', t0);
        var t1 = performance.now();
        // (The window's updates come percent-encoded; the rest's runs come as the HTML itself.)
        var html = update.raw === true ? String(update.source || '') : decodeSafely(String(update.source || ''));
        // The last save's first-change markers, taken out ahead of the change in the same call
        // (the change is made against the page without them): one layout and scroll per save.
        var unmark = update.patch && update.unmark && update.unmark.patch ? update.unmark : null;
        var unmarkHTML = unmark ? decodeSafely(String(unmark.source || '')) : '';
        if (/<base[\s>\/]/i.test(html) || /<base[\s>\/]/i.test(unmarkHTML)) pageBase = undefined;  // looked up again
        if (typeof update.base === 'string' && update.base !== '') Vantry.document.setBase(update.base);
        updatedRoots = null;
        // What the last update left for after its frame goes first; a whole body replaces it.
        if (update.patch) finishFarWork(false);
        else farWork = null;
        if (update.patch) {
          var unmarked = null;
          if (unmark) {
            if (!patchWrapperContent(wrapper, unmarkHTML, unmark.patch)) return false;
            unmarked = updatedRoots;
            watchWrapper(wrapper);  // its own changes are not another's
            pageGeneration = Number(unmark.generation) || 0;
          }
          var patched = patchWrapperContent(wrapper, html, update.patch);
          farRuns = null;
          if (!patched) return false;
          if (unmarked) updatedRoots = joinedRoots(updatedRoots, unmarked);
          settleGroups(wrapper);
          watchWrapper(wrapper);
          leaveMovedRuns(wrapper, runsBefore, updatedRoots);
        } else {
          replaceWrapperContent(wrapper, html);
          settleGroups(wrapper);
          groupAsFresh(wrapper);
          rememberWrapper(wrapper);
        }
        contentChanges++;
        if (update.generation !== undefined) pageGeneration = Number(update.generation) || 0;
        if (typeof update.bodyClasses === 'string' && document.body)
          document.body.className = update.bodyClasses;
        if (typeof update.title === 'string' && update.title !== '')
          document.title = decodeSafely(update.title);
        measured('vt-update-patch', t1);
        t1 = performance.now();
        // What the page's own callers do before the update's layout (the rest's runs mark their
        // new groups for later).
        if (typeof Vantry.main.patched === 'function') Vantry.main.patched();
        fitGroups(wrapper, updatedRoots);
        // (A scroll to where the view already is would still end the reader's own under way.)
        if (window.scrollX !== x || window.scrollY !== y) window.scrollTo(x, y);
        y = anchoredY(anchor, y);
        if (y !== window.scrollY) window.scrollTo(x, y);
        measured('vt-update-scroll', t1);
        t1 = performance.now();
        try {
          // Code and mathematics in what the patch put in or changed (morphed nodes included);
          // after a whole-content update, in the nodes not typeset yet.
          if (Vantry.typeset) Vantry.typeset.refresh(updatedRoots || undefined, { x: x, y: y });
          fitCountersIn(wrapper, updatedRoots);
          // Held, the hooks see what this update put in when they next run.
          heldRoots = !heldRoots || !updatedRoots ? null : heldRoots.length ? heldRoots.concat(updatedRoots) : updatedRoots;
          if (!Vantry.main.holdHooks) runHeldHooks();
        } finally {
          updatedRoots = null;
        }
        measured('vt-update-hooks', t1);
        t1 = performance.now();
        state.ready = true;
        pushState();
        trackStateAfterFrame();
        // The time until the next batch is this update's, not work a batch left: it does not
        // make that batch longer (a save landing in it would wait for all of it).
        laterBatchEnd = -Infinity;
        measured('vt-update-state', t1);
        return true;
      }
    },

    position: {
      // A render has begun: its update is on its way.
      awaitUpdate: function () {
        holdLaterGroupsForUpdate();
        return true;
      },
      // An update on its way, or its frame not drawn yet: a far layout batch started now would
      // hold the update's call or its frame back for as long as it takes.
      awaitingUpdate: function () {
        return laterHolds > 0;
      },
      // A render has begun and its update is not in yet (not an update's own frame to come).
      renderUnderWay: function () {
        return laterUpdateTimer !== 0;
      },
      // Whether runs marked for later wait for the page's own batches (runs a save left for the
      // view are laid out as it nears them).
      layingOut: function () {
        return groupsToLayOut(document.getElementById('wrapper')).length > 0;
      },
      // Whether the runs of a page laid out whole are still kept to themselves a share at a time.
      fitting: function () { return fitting(); },
      // Before a jump to a place in the page (a position restored after a load, the bottom).
      layOutTo: function (y) {
        layOutTo(Number(y));
        return true;
      },
      // A jump to a place the reader is to be kept at (a position restored after a load):
      // typesetting that began before it keeps this place, not the one it began at.
      jumpTo: function (x, y) {
        // A reader who scrolled the page since it showed (a Page Down pressed before its load
        // ended) stays where they went; even a jump to where the view stood would end their
        // scroll under way.
        if (readerScrolled) return true;
        jumps.count++;
        jumps.x = Number(x) || 0;
        jumps.y = Number(y) || 0;
        if (window.scrollX !== jumps.x || window.scrollY !== jumps.y) window.scrollTo(jumps.x, jumps.y);
        return true;
      },
      jumps: function () { return jumps; },
      // The native side keeps the last position the page reported and restores it after a
      // full load; this makes the report current.
      // Only the position is read: the heading and the selection are reported as they change,
      // and finding the heading in view walks every heading of the page.
      store: function () {
        state.x = window.scrollX;
        state.y = window.scrollY;
        state.bottom = (window.innerHeight + state.y) >= document.documentElement.scrollHeight - 2;
        pushState();
        return true;
      }
    },

    util: {
      afterFrame: afterFrame,
      decodeSafely: decodeSafely,
      inputWaiting: inputWaiting,
      // The wrapper's runs marked for later.
      laterGroups: function () { return laterGroups(document.getElementById('wrapper')); },
      // The runs marked for later laid out a batch at a time.
      layOutLaterGroups: layOutLaterGroups,
      // A run marked for later.
      markLater: markLater,
      // No batch starts while runsComing() answers true (runs still to be taken in); whoever
      // brings them starts the batches again once they are in.
      holdLaterWhile: function (runsComing) { laterRunsComing = runsComing; },
      // Before the page's text is read as laid out (innerText): every long list shown whole.
      wholeLists: function () { wholeLists(); return true; },
      measured: measured,
      setProgressBar: function (bar, amount) {
        var id = 'vt-progress-' + (Number(bar) === 2 ? 2 : 1);
        var el = document.getElementById(id);
        if (!el) {
          if (!document.body) return;
          el = document.createElement('div');
          el.id = id;
          el.className = 'vt-progress';
          el.style.cssText = 'position:fixed;left:0;height:3px;z-index:99999;background:#59beda;' +
            'top:' + (Number(bar) === 2 ? 3 : 0) + 'px;width:0';
          document.body.appendChild(el);
        }
        var value = Math.max(0, Math.min(100, Number(amount) || 0));
        el.style.width = value + '%';
        el.style.display = value >= 100 || value <= 0 ? 'none' : 'block';
      },
      setContrast: function (dark) {
        document.documentElement.classList.toggle('vt-dark', !!dark);
        document.documentElement.classList.toggle('inverted', !!dark);
        // The styles darken body.inverted (the class the page was built with): on and off now.
        if (document.body) document.body.classList.toggle('inverted', !!dark);
      },
      setFullScreen: function (on) {
        document.documentElement.classList.toggle('vt-fullscreen', !!on);
      },
      // Reloads the page's images of the file; answers how many.
      updateImageWithResult: function (path) {
        var count = 0, stamp = Date.now();
        var images = document.querySelectorAll('#wrapper img');
        for (var i = 0; i < images.length; i++) {
          var src = images[i].getAttribute('src') || '';
          var plain = decodeSafely(src.split('?')[0]).replace(/^file:\/\//, '');
          if (plain === path || (path && plain.length && path.slice(-plain.length) === plain &&
              path.charAt(path.length - plain.length - 1) === '/')) {
            images[i].setAttribute('src', src.split('?')[0] + '?' + stamp);
            count++;
          }
        }
        return count;
      },
      updateImage: function (path) { return Vantry.util.updateImageWithResult(path) > 0; }
    },

    document: {
      base: '',
      // The rendered body, as exports take it.
      getHTML: function () {
        finishFarWork(true);
        var wrapper = document.getElementById('wrapper');
        return wrapper ? wrapperHTML(wrapper) : (document.body ? document.body.innerHTML : '');
      },
      // Head elements the page marks for exported HTML (data-vt-export-head), or ''.
      getExportHeadInjection: function () {
        var parts = [];
        var nodes = document.head ? document.head.querySelectorAll('[data-vt-export-head]') : [];
        for (var i = 0; i < nodes.length; i++) parts.push(nodes[i].outerHTML);
        return parts.join('\n');
      },
      hasHeaders: function () {
        return JSON.stringify({ headers: !!document.querySelector('#wrapper h1,#wrapper h2,#wrapper h3,' +
          '#wrapper h4,#wrapper h5,#wrapper h6') });
      },
      // Scrolls to the heading with the id (a crumb of the window's heading bar).
      jumpToHeader: function (id) {
        var el = id ? document.getElementById(String(id)) : null;
        if (el && el.scrollIntoView) el.scrollIntoView({ block: 'start' });
        return !!el;
      },
      setBase: function (folder) {
        Vantry.document.base = String(folder || '');
        var base = document.querySelector('base#vtbase');
        var value = Vantry.document.base;
        var href = /^https?:/i.test(value) ? value : fromPageFolder(value.split('/').map(encodeURIComponent).join('/'));
        // A page whose own folder is that base needs none: put in, it would only make the engine
        // resolve every link of the page anew (long on a large page), and keep the page's own
        // anchors ("#note") from pointing into the page as they do in a fresh one.
        if (!base && !pageHoldsBase() && sameFolderAsPage(href)) return;
        if (!base && document.head) {
          base = document.createElement('base');
          base.id = 'vtbase';
          document.head.insertBefore(base, document.head.firstChild);
        }
        if (!base) return;
        // Set again, even unchanged, the page resolves its links anew (every save sends it).
        if (base.getAttribute('href') !== href) base.setAttribute('href', href);
      },
      scrollToDiff: function () {
        var marker = document.querySelector('ins.diff-marker, #vtdiff, .vt-first-change');
        if (marker && marker.scrollIntoView) marker.scrollIntoView({ block: 'center' });
        return !!marker;
      },
      toggleDiffMarkers: function (on) {
        document.documentElement.classList.toggle('vt-show-diffs', !!on);
      },
      normalizeDiffMarkers: function () { return true; },
      setReverseDiffOrder: function (on) { Vantry.config.reverseDiffOrder = !!on; },
      toggleComments: function () {
        document.documentElement.classList.toggle('vt-show-comments');
      },
      dimLinks: function (on) { document.documentElement.classList.toggle('vt-dim-links', !!on); },
      // The selection as HTML ('' without one). The Markdown form keeps the code's language.
      getSelectionHTML: function () { return selectionHTML(false); },
      getSelectionHTMLForMarkdown: function () { return selectionHTML(true); },
      // '1' when the selection spans the whole rendered body.
      selectionCoversEntirePreview: function () {
        var sel = window.getSelection ? window.getSelection() : null;
        var root = document.getElementById('wrapper') || document.body;
        if (!sel || !root || sel.rangeCount === 0 || sel.isCollapsed) return '0';
        wholeLists();
        var whole = (root.innerText || root.textContent || '').replace(/\s+/g, '');
        var chosen = sel.toString().replace(/\s+/g, '');
        return whole.length > 0 && chosen === whole ? '1' : '0';
      }
    },

    // The export rendering of rich-text formats: theme colours off and, for a CriticMarkup
    // view, the marks of the other view taken out of the page (kept, and put back by
    // makeBandW(false)).
    print: {
      held: [],
      makeBandW: function (on, format, critic) {
        var root = document.documentElement;
        Vantry.print.restoreHeld();
        ['rtf', 'rtfd', 'doc', 'docx', 'odt'].forEach(function (f) { root.classList.remove('vt-export-' + f); });
        root.classList.remove('vt-export-bw');
        var style = document.getElementById('vt-export-bw-style');
        if (style) style.parentNode.removeChild(style);
        if (!on) return true;
        root.classList.add('vt-export-bw');
        if (format) root.classList.add('vt-export-' + String(format));
        style = document.createElement('style');
        style.id = 'vt-export-bw-style';
        style.textContent = 'html.vt-export-bw body, html.vt-export-bw #wrapper { background: #fff !important; color: #000 !important; }';
        (document.head || root).appendChild(style);
        // The window's own overlays and notes (its policy, its address notes) are no part of
        // an exported file; for the rich-text formats neither are the page's scripts.
        var selector = '#vt-tip, #vt-status-note, #vt-banner, #vt-find-bar, #vt-help-hud, #vt-toc-filter, ' +
          '#vt-selection-count, #vt-header-link, #vt-footnote-popover, meta[http-equiv], meta[name^="vantry-"], ' +
          'style#vt-diff-marker-css, style#vt-print-whole-css, style#vt-export-hide-markers';
        if (format && String(format) !== 'pdf') selector += ', script';
        if (critic === 'original') selector += ', ins.crit, ins, .critic .criticcomment, span.criticcomment';
        else if (critic === 'edited') selector += ', del.crit, del, .critic .criticcomment, span.criticcomment';
        document.querySelectorAll(selector).forEach(function (el) {
          if (!el.parentNode) return;
          if (el.tagName === 'META' && el.hasAttribute('http-equiv') &&
            !/^(content-security-policy|x-dns-prefetch-control)$/i.test(el.getAttribute('http-equiv'))) return;
          var mark = document.createComment('vt-held');
          el.parentNode.replaceChild(mark, el);
          Vantry.print.held.push([mark, el]);
        });
        return true;
      },
      restoreHeld: function () {
        var held = Vantry.print.held;
        Vantry.print.held = [];
        for (var i = held.length - 1; i >= 0; i--) {
          if (held[i][0].parentNode) held[i][0].parentNode.replaceChild(held[i][1], held[i][0]);
        }
      }
    },

    theme: {
      currentStyle: function () {
        var link = document.querySelector('link#vtstyle, link[data-primary], style#primaryCSS, ' +
          'link[rel~="stylesheet"]');
        var href = link && link.getAttribute('href') ? link.getAttribute('href').split('?')[0] : '';
        if (!href && Vantry.config.currentStyle) href = Vantry.config.currentStyle;
        return encodeURIComponent(href);
      },
      // The primary stylesheet: linked (a path) or inline (its text), always id "primaryCSS".
      setStyle: function (path) {
        path = String(path || '');
        Vantry.config.currentStyle = path;
        if (!path || !document.head) return false;
        var old = document.getElementById('primaryCSS');
        var link = document.createElement('link');
        link.id = 'primaryCSS';
        link.rel = 'stylesheet';
        link.type = 'text/css';
        link.setAttribute('href', path.split('/').map(encodeURIComponent).join('/'));
        if (old && old.parentNode) old.parentNode.replaceChild(link, old);
        else document.head.appendChild(link);
        return true;
      },
      clearStyle: function () {
        Vantry.config.currentStyle = '';
        var old = document.getElementById('primaryCSS');
        if (old && old.parentNode) old.parentNode.removeChild(old);
        return true;
      },
      // The linked stylesheet fetched again (a fresh query defeats the cache).
      updateCSS: function (id) {
        var el = document.getElementById(String(id || 'primaryCSS'));
        if (!el || el.tagName.toLowerCase() !== 'link') return false;
        var href = (el.getAttribute('href') || '').split('?')[0];
        el.setAttribute('href', href + '?' + Date.now());
        return true;
      },
      // The stylesheet's text replaced in place, without a new page.
      reloadPrimaryCSSContent: function (css) {
        if (!document.head) return false;
        var old = document.getElementById('primaryCSS');
        var style = document.createElement('style');
        style.id = 'primaryCSS';
        style.type = 'text/css';
        style.textContent = String(css || '');
        if (old && old.parentNode) old.parentNode.replaceChild(style, old);
        else document.head.appendChild(style);
        return true;
      },
      setSyntaxStyle: function (name) {
        var link = document.getElementById('vtsyntaxstyle');
        if (!link || typeof name !== 'string' || !/^[A-Za-z0-9._-]+$/.test(name)) return false;
        var href = link.getAttribute('href') || '';
        link.setAttribute('href', href.replace(/[^\/]*\.css(\?.*)?$/, name + '.css'));
        return true;
      },
      debugStyleState: function (where) { log(0, 'style state ' + where + ': ' + Vantry.theme.currentStyle()); }
    },

    previewFontSize: {
      apply: function () {
        var size = String(Vantry.config.previewBaseFontSize || '');
        document.documentElement.style.fontSize = /^\d+(\.\d+)?(px|pt|em|rem|%)?$/.test(size) ?
          (/\d$/.test(size) ? size + 'px' : size) : '';
      }
    },

    spellcheck: {
      // The marks come from the proofing script (proof.min.js), which the application runs in
      // this script world before it turns a switch on. A script element would run it in the
      // page's own world, where this object is not seen.
      toggle: function (spelling, grammar) {
        document.documentElement.classList.toggle('vt-spelling', !!spelling);
        document.documentElement.classList.toggle('vt-grammar', !!grammar);
        return Vantry.proof ? Vantry.proof.toggle(spelling, grammar) : null;
      },
      nextError: function () { return Vantry.proof ? Vantry.proof.step(1) : 'none'; },
      prevError: function () { return Vantry.proof ? Vantry.proof.step(-1) : 'none'; }
    },

    scrollSync: {
      findElementAtCenter: function () {
        var x = window.innerWidth / 2, y = window.innerHeight / 2;
        var el = document.elementFromPoint(x, y);
        while (el && el !== document.body && !/^(P|H[1-6]|LI|PRE|BLOCKQUOTE|TD|TH|DT|DD)$/.test(el.tagName))
          el = el.parentElement;
        if (!el || el === document.body) return null;
        return { text: (el.textContent || '').trim().slice(0, 200), tag: el.tagName };
      }
    },

    storage: {
      set: function (values, done) { return cocoa('storeData', JSON.stringify(values || {}), done); },
      get: function (key, done) {
        return cocoa('getStoredData', String(key)).then(function (json) {
          var value = json === 'false' ? false : parseJSON(json, false);
          if (typeof done === 'function') done(value);
          return value;
        });
      }
    },

    message: {
      // ms: how long the tip stays (it stays until replaced without one).
      tip: function (text, ms) {
        if (!document.body) return;
        var el = document.getElementById('vt-tip');
        if (!el) {
          el = document.createElement('div');
          el.id = 'vt-tip';
          el.style.cssText = 'position:fixed;bottom:1em;right:1em;padding:.4em .8em;border-radius:4px;' +
            'background:rgba(0,0,0,.7);color:#fff;font:13px sans-serif;z-index:99999';
          document.body.appendChild(el);
        }
        el.textContent = String(text || '');
        el.style.display = text ? 'block' : 'none';
        if (tipTimer) clearTimeout(tipTimer);
        tipTimer = 0;
        if (text && Number(ms) > 0) tipTimer = setTimeout(function () { Vantry.message.tip(''); }, Number(ms));
      },
      clear: function () { Vantry.message.tip(''); }
    },

    mermaid: {
      stashSources: function () {
        eachNew('.mermaid', function (el) {
          if (!el.dataset.vtSource) el.dataset.vtSource = el.textContent;
        });
      },
      // Every in-place update asks for this before drawing its diagrams; on a long page the
      // renderer's set-up costs milliseconds of each update, so settings it already has are not
      // given again.
      initialize: function (start) {
        var m = window.mermaid;
        if (!m || !m.initialize) return;
        var theme = document.documentElement.classList.contains('vt-dark') ? 'dark' : 'default';
        var settings = (start ? 'start ' : 'manual ') + theme;
        if (m === mermaidInitialized.renderer && settings === mermaidInitialized.settings) return;
        // Strict: a diagram's click callbacks, links to scripts and HTML labels stay inert.
        m.initialize({ startOnLoad: !!start, theme: theme, securityLevel: 'strict' });
        mermaidInitialized = { renderer: m, settings: settings };
      },
      prepareDiagramsForUpdate: function () { Vantry.mermaid.stashSources(); },
      run: function () {
        if (!window.mermaid || !window.mermaid.run) {
          mermaidMissed = true;
          return Promise.resolve();
        }
        var nodes = [];
        var collect = function (el) { nodes.push(el); };
        if (mermaidMissed) {
          // A run found no renderer: diagrams outside this update may still wait.
          Array.prototype.forEach.call(document.querySelectorAll('.mermaid:not([data-processed])'), collect);
          mermaidMissed = false;
        } else {
          eachNew('.mermaid:not([data-processed])', collect);
        }
        if (!nodes.length) return Promise.resolve();
        return window.mermaid.run({ nodes: nodes });
      },
      // Pictures of the page's diagrams for a Word export: every top-level svg of the
      // exported HTML, in page order (the converter counts them alike). Counting starts the
      // drawing; each answer is 'pending' until its picture is done, then the PNG as Base64,
      // or '' when it could not be drawn.
      exportSVGs: function () {
        var root = document.getElementById('wrapper') || document.body;
        if (!root) return [];
        return Array.prototype.filter.call(root.querySelectorAll('svg'), function (svg) {
          return !(svg.parentNode && svg.parentNode.closest && svg.parentNode.closest('svg'));
        });
      },
      exportDiagramCount: function () {
        var svgs = Vantry.mermaid.exportSVGs();
        var results = svgs.map(function () { return 'pending'; });
        Vantry.mermaid.exportResults = results;
        svgs.forEach(function (svg, index) {
          var done = function (value) { results[index] = value; };
          try {
            var box = svg.getBoundingClientRect();
            var vb = svg.viewBox && svg.viewBox.baseVal;
            var w = box.width || (vb && vb.width) || 800, h = box.height || (vb && vb.height) || 600;
            var scale = 2;
            if (w * h * scale * scale > 1e8) scale = Math.sqrt(1e8 / (w * h));
            var copy = svg.cloneNode(true);
            copy.setAttribute('xmlns', 'http://www.w3.org/2000/svg');
            copy.setAttribute('width', String(w));
            copy.setAttribute('height', String(h));
            var text = new XMLSerializer().serializeToString(copy);
            var img = new Image();
            img.onload = function () {
              try {
                var canvas = document.createElement('canvas');
                canvas.width = Math.max(1, Math.ceil(w * scale));
                canvas.height = Math.max(1, Math.ceil(h * scale));
                var ctx = canvas.getContext('2d');
                ctx.fillStyle = '#fff';
                ctx.fillRect(0, 0, canvas.width, canvas.height);
                ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
                var url = canvas.toDataURL('image/png');
                done(url.indexOf(',') > 0 ? url.slice(url.indexOf(',') + 1) : '');
              } catch (e) { done(''); }
            };
            img.onerror = function () { done(''); };
            img.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(text);
          } catch (e) { done(''); }
        });
        return svgs.length;
      },
      exportDiagramPNGBase64: function (index) {
        var results = Vantry.mermaid.exportResults || [];
        return index >= 0 && index < results.length ? results[index] : '';
      }
    },

    handlers: {
      windowResize: function () { runHooks('resize'); }
    },

    bookmarks: { restoredWhileHidden: false }
  };

