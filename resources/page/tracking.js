// page/tracking.js: What the page reports as the reader moves: the settings applied (applyConfig),
// the headings kept and the header path, the heading in view, scroll and selection (trackState),
// and ready(), run once the page is parsed.
// May call: its layer (core, groups, patching, main).

  function applyConfig() {
    Vantry.previewFontSize.apply();
    Vantry.document.toggleDiffMarkers(!!Vantry.config.showDiffs);
    document.documentElement.classList.toggle('vt-limit-width', !!Vantry.config.limitTextWidth);
  }

  // What menus ask without waiting on the page: readiness, the heading in view, the selection.
  // The headings enclosing the top of the view, for the window's heading bar; reported when
  // they change.
  var lastHeaderPath = '';
  // The headings under root, in page order. One walk of a long page costs milliseconds (tens
  // on a large one, after every save and on every scroll): the wrapper's are kept in a list
  // that a watch of its child lists patches with the nodes put in or taken out since.
  var HEADINGS = 'h1,h2,h3,h4,h5,h6';
  function headingsIn(root) {
    if (root && root === document.getElementById('wrapper')) return keptHeadings(root).slice();
    return root ? Array.prototype.slice.call(root.querySelectorAll(HEADINGS)) : [];
  }
  // Beyond this many nodes put in since the last look-up (a whole body) one walk costs less
  // than placing each. Nodes that all come after the last heading kept (a large page's far
  // part, a run at a time) are only added at the end: a walk of the whole page at every run
  // would make its intake grow with the square of its length.
  var HEADING_ADDS_MOST = 200, HEADING_APPENDS_MOST = 200000;
  var headingList = null, headingSet = null, headingRoot = null, headingWatch = null;
  var headingAdds = [], headingGone = false, headingStale = true;
  function noteHeadingChanges(records) {
    for (var i = 0; i < records.length && !headingStale; i++) {
      var r = records[i];
      if (r.removedNodes.length) headingGone = true;
      for (var k = 0; k < r.addedNodes.length; k++) {
        // (what holds no element now gets its children by records of their own)
        var n = r.addedNodes[k];
        if (n.nodeType !== 1 || (!n.firstElementChild && !n.matches(HEADINGS))) continue;
        if (headingAdds.length >= HEADING_APPENDS_MOST) {
          headingStale = true;
          break;
        }
        headingAdds.push(n);
      }
    }
    if (headingStale) headingAdds = [];
  }
  function keptHeadings(wrapper) {
    if (typeof MutationObserver !== 'function' || typeof Set !== 'function')
      return Array.prototype.slice.call(wrapper.querySelectorAll(HEADINGS));
    if (headingRoot !== wrapper) {
      if (!headingWatch) headingWatch = new MutationObserver(noteHeadingChanges);
      headingWatch.disconnect();
      headingWatch.observe(wrapper, { childList: true, subtree: true });
      headingRoot = wrapper;
      headingStale = true;
    }
    noteHeadingChanges(headingWatch.takeRecords());
    if (!headingStale && headingList && headingGone) {
      headingList = headingList.filter(function (h) {
        var kept = wrapper.contains(h);
        if (!kept) headingSet.delete(h);
        return kept;
      });
      headingGone = false;
    }
    // Nodes that all come after the headings kept (a large page's runs, the groups they split)
    // are appended; only otherwise is each placed, or beyond HEADING_ADDS_MOST the page walked.
    if (!headingStale && headingList && headingAdds.length && !appendHeadings(wrapper) &&
        headingAdds.length > HEADING_ADDS_MOST)
      headingStale = true;
    if (headingStale || !headingList) {
      headingList = Array.prototype.slice.call(wrapper.querySelectorAll(HEADINGS));
      headingSet = new Set(headingList);
      headingStale = false;
    } else if (headingAdds.length) {
      var placed = new Set();
      headingAdds.forEach(function (root) {
        if (!wrapper.contains(root)) return;
        var found = root.matches(HEADINGS) ? [root] : [];
        if (root.firstElementChild) found = found.concat(Array.prototype.slice.call(root.querySelectorAll(HEADINGS)));
        found.forEach(function (h) {
          if (placed.has(h)) return;
          placed.add(h);
          // One moved: out of its old place first.
          if (headingSet.has(h)) headingList.splice(headingList.indexOf(h), 1);
          var lo = 0, hi = headingList.length;
          while (lo < hi) {
            var mid = (lo + hi) >> 1;
            if (h.compareDocumentPosition(headingList[mid]) & Node.DOCUMENT_POSITION_FOLLOWING) hi = mid;
            else lo = mid + 1;
          }
          headingList.splice(lo, 0, h);
          headingSet.add(h);
        });
      });
    }
    headingAdds = [];
    headingGone = false;
    return headingList;
  }
  // The headings of nodes put in after every heading kept, added at the end in page order;
  // false (the list as it was) when one lies before another already listed. Headings kept
  // that came along (a grown last group split into new ones) must be the list's last ones, in
  // their order.
  function appendHeadings(wrapper) {
    var found = [], seen = new Set(), i, k;
    for (i = 0; i < headingAdds.length; i++) {
      var root = headingAdds[i];
      if (!wrapper.contains(root)) continue;
      var list = root.matches(HEADINGS) ? [root] : [];
      if (root.firstElementChild) list = list.concat(Array.prototype.slice.call(root.querySelectorAll(HEADINGS)));
      for (k = 0; k < list.length; k++) {
        if (seen.has(list[k])) continue;
        seen.add(list[k]);
        found.push(list[k]);
      }
    }
    found.sort(function (a, b) {
      return a === b ? 0 : (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING) ? -1 : 1;
    });
    var moved = 0;
    while (moved < found.length && headingSet.has(found[moved])) moved++;
    if (moved > HEADING_ADDS_MOST || moved > headingList.length) return false;
    for (i = 0; i < moved; i++)
      if (headingList[headingList.length - moved + i] !== found[i]) return false;
    var last = headingList.length ? headingList[headingList.length - 1] : null;
    for (i = moved; i < found.length; i++) {
      if (headingSet.has(found[i])) return false;
      if (last && i === moved && !(last.compareDocumentPosition(found[i]) & Node.DOCUMENT_POSITION_FOLLOWING))
        return false;
    }
    for (i = moved; i < found.length; i++) {
      headingList.push(found[i]);
      headingSet.add(found[i]);
    }
    headingAdds = [];
    return true;
  }
  // The last of the headings (in page order) whose top is at most y in the view, -1 for none:
  // found by halves, since on a large page each heading asked lays out the run it is in.
  function lastHeadingAbove(all, y) {
    // A view below the wrapper's end (the text's end shown ahead of the rest) has them all above.
    var w = document.getElementById('wrapper'), n = all.length;
    if (n && w && w.contains(all[n - 1]) && w.getBoundingClientRect().bottom <= y) return n - 1;
    var lo = 0, hi = n;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (topOfHeading(all[mid], y) > y) hi = mid;
      else lo = mid + 1;
    }
    return lo - 1;
  }
  // Where a heading's top stands, for a comparison with y: a heading in a run left for later
  // wholly below or above y is told by its run's box (asked where the heading itself is, the
  // engine would lay the whole run out).
  function topOfHeading(h, y) {
    var g = h.closest ? h.closest('vt-group.vt-later') : null;
    if (g) {
      var r = g.getBoundingClientRect();
      if (r.top > y || r.bottom <= y) return r.top;
    }
    return h.getBoundingClientRect().top;
  }
  function reportHeaderPath(all) {
    var path = [], least = 7;
    for (var i = lastHeadingAbove(all, 40); i >= 0 && least > 1; i--) {
      var level = Number(all[i].tagName.charAt(1));
      if (level >= least) continue;
      least = level;
      path.unshift({ level: level, text: (all[i].textContent || '').trim().slice(0, 500), id: all[i].id || '' });
    }
    var report = JSON.stringify({
      hasHeadings: all.length > 0,
      crumbs: path.map(function (c) { return { text: c.text, id: c.id }; })
    });
    if (report === lastHeaderPath) return;
    lastHeaderPath = report;
    cocoa('updateHeaderPath', report);
  }

  function trackState(force) {
    var t0 = performance.now();
    try { trackStateNow(force); } finally { measured('vt-track-state', t0); }
  }
  function trackStateNow(force) {
    var wrapper = document.getElementById('wrapper'), headings = wrapper ? keptHeadings(wrapper) : [];
    try { reportHeaderPath(headings); } catch (e) {}
    var current = '';
    for (var i = lastHeadingAbove(headings, 40); i >= 0; i--) {
      if (headings[i].tagName.charAt(1) > '3') continue;
      current = (headings[i].textContent || '').trim();
      break;
    }
    var selection = window.getSelection ? String(window.getSelection()) : '';
    var bottom = (window.innerHeight + window.scrollY) >= document.documentElement.scrollHeight - 2;
    selection = selection.slice(0, 10000);
    if (force || current !== state.heading || selection !== state.selection ||
        state.x !== window.scrollX || state.y !== window.scrollY) {
      state.heading = current;
      state.selection = selection;
      state.x = window.scrollX;
      state.y = window.scrollY;
      state.bottom = bottom;
      pushState();
    }
  }

  // The heading in view may have changed with the content: looked up once the new content
  // is shown and the page is idle (within half a second), not before.
  // A render under way brings an update that looks it up again after its own frame: until
  // then the look-up waits (in fast typing it would hold that update's call back), and is made
  // when the hold ends without one.
  var trackPending = false, trackHeld = false;
  function trackStateAfterFrame() {
    if (trackPending || typeof window.requestAnimationFrame !== 'function') return;
    trackPending = true;
    var track = function () {
      if (!trackPending) return;  // made already (see trackPendingNow)
      trackPending = false;
      if (laterUpdateTimer) trackHeld = true;
      else trackState();
    };
    window.requestAnimationFrame(function () {
      if (typeof window.requestIdleCallback === 'function') window.requestIdleCallback(track, { timeout: 500 });
      else setTimeout(track, 0);
    });
  }

  // A look-up still to come made now: the runs laid out whole move the headings it reads.
  function trackPendingNow() {
    if (!trackPending || laterUpdateTimer) return;
    trackPending = false;
    trackState();
  }

  var scrollTimer = null;
  window.addEventListener('scroll', function () {
    trackState();
    if (scrollTimer) clearTimeout(scrollTimer);
    else cocoa('webViewScrolling');
    scrollTimer = setTimeout(function () { scrollTimer = null; cocoa('webViewScrollEnd'); }, 150);
  }, { passive: true });
  document.addEventListener('selectionchange', trackState);

  function ready() {
    settleGroups(document.getElementById('wrapper'));
    rememberGroupSizes(document.getElementById('vt-group-style'));
    fitGroups(document.getElementById('wrapper'));
    // The far runs wait for the frame after the load: the page is drawn and answers what came
    // in meanwhile (a click, the window's own calls) before the first batch.
    if (laterGroups(document.getElementById('wrapper')).length)
      onLoad(function () { holdLaterGroupsForFrame(); layOutLaterGroups(); });
    rememberWrapper(document.getElementById('wrapper'));
    Vantry.config.update();
    state.ready = true;
    pushState();
    trackStateOnceLaidOut();
  }
  // The heading in view, the header path and the bottom read the layout: on a large page just
  // parsed that is its first layout, tens of milliseconds the load would wait for, and the
  // frame after it lays the page out anyway. They are read after that frame (a view that draws
  // none reads them within a second).
  function trackStateOnceLaidOut() {
    afterFrame(trackState, 1000);
  }

