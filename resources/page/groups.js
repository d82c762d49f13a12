// page/groups.js: A large page's top-level nodes held in <vt-group> runs: grouping and ungrouping,
// the runs laid out later (vt-later) in batches, shared long lists, the runs laid out each by
// itself (vt-fit), the reading anchor kept across changes, and the wrapper whose nodes the page
// knows (watchWrapper, holdsKnownNodes).
// May call: its layer (core, patching, main, tracking).

  // A large page's top-level nodes are kept in runs inside <vt-group> elements, each its own
  // paint layer (position: relative without offsets: the page looks the same, margins still
  // collapse through them, nothing is clipped). Otherwise the engine walks every top-level box
  // of the wrapper on each frame after a change, which on a page of thousands of blocks costs
  // more than the render. Runs end before a heading where they can, so that sibling selectors
  // of a style (p + p) meet a run's edge seldom. Everything below that lists, serializes or
  // walks the wrapper's top-level nodes looks through the groups.
  var GROUP_TAG = 'vt-group', GROUP_FROM = 3000, GROUP_SIZE = 120, GROUP_MOST = 480;
  function isGroup(n) { return !!n && n.nodeType === 1 && n.localName === GROUP_TAG; }
  function topNodes(wrapper) {
    var out = [];
    for (var k = wrapper.firstChild; k; k = k.nextSibling) {
      if (isGroup(k)) for (var c = k.firstChild; c; c = c.nextSibling) out.push(c);
      else out.push(k);
    }
    return out;
  }
  function topCount(wrapper) {
    var count = 0;
    for (var k = wrapper.firstChild; k; k = k.nextSibling) count += isGroup(k) ? k.childNodes.length : 1;
    return count;
  }
  function hasGroups(wrapper) {
    for (var k = wrapper.firstChild; k; k = k.nextSibling) if (isGroup(k)) return true;
    return false;
  }
  // A group's nodes put in its place, the group removed.
  function unwrap(group) {
    var run = document.createDocumentFragment();
    while (group.firstChild) run.appendChild(group.firstChild);
    group.parentNode.replaceChild(run, group);
  }
  // The groups' nodes put back into the wrapper in their places, the groups removed.
  function ungroup(wrapper) {
    if (!wrapper) return;
    for (var k = wrapper.firstChild; k;) {
      var next = k.nextSibling;
      if (isGroup(k)) unwrap(k);
      k = next;
    }
  }
  // nodes (in order) placed into new groups, inserted into wrapper before `before`.
  function groupRuns(wrapper, nodes, before) {
    var all = document.createDocumentFragment(), group = null, count = 0;
    for (var i = 0; i < nodes.length; i++) {
      var n = nodes[i];
      if (!group || startsGroup(n, count)) {
        group = document.createElement(GROUP_TAG);
        all.appendChild(group);
        count = 0;
      }
      group.appendChild(n);
      count++;
    }
    // Watched as the wrapper is (see watchWrapper) once filled: a record for each node put in
    // would be our own change, and cost more than the move (their insertion into the wrapper is
    // its own record).
    if (wrapperWatch && knownWrapper === wrapper)
      for (var g = all.firstChild; g; g = g.nextSibling) wrapperWatch.observe(g, { childList: true });
    wrapper.insertBefore(all, before);
  }
  // A style that picks the wrapper's own children ("#wrapper > p") would no longer meet them
  // inside groups: a page with one keeps its blocks ungrouped. Each sheet is read once.
  var sheetPicks = typeof WeakMap === 'function' ? new WeakMap() : null;
  function rulesPickWrapperChildren(rules) {
    for (var i = 0; i < rules.length; i++) {
      var r = rules[i];
      if (r.selectorText && /#wrapper\s*>/.test(r.selectorText)) return true;
      try { if (r.cssRules && rulesPickWrapperChildren(r.cssRules)) return true; } catch (e) {}
    }
    return false;
  }
  function stylesPickWrapperChildren() {
    var sheets = document.styleSheets;
    for (var s = 0; s < sheets.length; s++) {
      var sheet = sheets[s], picks = sheetPicks ? sheetPicks.get(sheet) : undefined;
      if (picks === undefined) {
        try { picks = rulesPickWrapperChildren(sheet.cssRules || []); } catch (e) { picks = false; }
        if (sheetPicks) sheetPicks.set(sheet, picks);
      }
      if (picks) return true;
    }
    return false;
  }
  // Groups made, split or dropped as the wrapper's content now needs: a wrapper without groups
  // is grouped once it holds GROUP_FROM nodes; a group an update made much larger is split,
  // an emptied one removed. Nothing happens while a mode has the wrapper's nodes taken apart.
  // The reading position: the first block whose bottom is below the top of the view, and
  // where it stands in the view. Text put in above it moves it; the view follows it.
  function readingAnchor(root) {
    var node = root;
    for (var depth = 0; depth < 3; depth++) {
      var kids = node.children, lo = 0, hi = kids.length - 1, pick = -1;
      while (lo <= hi) {
        var mid = (lo + hi) >> 1;
        if (kids[mid].getBoundingClientRect().bottom > 0) { pick = mid; hi = mid - 1; } else lo = mid + 1;
      }
      if (pick < 0) break;
      node = kids[pick];
      if (!isGroup(node)) break;
    }
    if (node === root || isGroup(node)) return null;
    return { node: node, top: node.getBoundingClientRect().top };
  }
  // Where the view must be for the anchor to stand where it stood; y itself when the update
  // replaced it.
  function anchoredY(anchor, y) {
    if (!anchor || !anchor.node.isConnected) return y;
    return Math.max(0, window.scrollY + anchor.node.getBoundingClientRect().top - anchor.top);
  }

  // A large page comes in with its runs after the first few marked "vt-later": the engine skips
  // their style and layout until they near the view (content-visibility), so the page starts
  // without laying out the whole text. Once it has loaded they are laid out while still marked,
  // a few at a time between other work (see prepareLater), then all become ordinary runs at
  // once; the page is then laid out whole as before. What needs a place further down first
  // lays out up to it.
  var LATER_CLASS = 'vt-later', laterTimer = 0;
  function unmarkLater(group) { group.classList.remove(LATER_CLASS); }
  function laterGroups(wrapper) {
    // (Read from the wrapper's children: a selector would be matched against every node inside.)
    var list = [];
    for (var k = wrapper ? wrapper.firstElementChild : null; k; k = k.nextElementSibling)
      if (k.localName === GROUP_TAG && k.classList.contains(LATER_CLASS)) list.push(k);
    return list;
  }
  // While an update's frame is due the batches wait: on a large page one batch takes up to a
  // second, and the saved text is what the reader waits for. A frame that does not come (a
  // hidden view) holds them for a second at most.
  var laterHolds = 0, laterHeldStep = null;
  function holdLaterGroupsForFrame() {
    laterHolds++;
    afterFrame(function () {
      if (--laterHolds > 0 || !laterHeldStep) return;
      var go = laterHeldStep;
      laterHeldStep = null;
      go();
    }, 1000);
  }
  // A render under way brings an update: no batch starts until it is in, since one that does
  // holds the update's call back for as long as it takes (on a large page, much of a second).
  // A render that sends no update (the same page, an error) leaves the hold to its time limit.
  var LATER_UPDATE_WAIT_MS = 5000, laterUpdateTimer = 0;
  function holdLaterGroupsForUpdate() {
    if (laterUpdateTimer) clearTimeout(laterUpdateTimer);
    else laterHolds++;
    laterUpdateTimer = setTimeout(releaseLaterGroupsForUpdate, LATER_UPDATE_WAIT_MS);
  }
  function releaseLaterGroupsForUpdate() {
    if (!laterUpdateTimer) return;
    clearTimeout(laterUpdateTimer);
    laterUpdateTimer = 0;
    if (trackHeld) {
      trackHeld = false;
      trackStateAfterFrame();
    }
    if (--laterHolds > 0 || !laterHeldStep) return;
    var go = laterHeldStep;
    laterHeldStep = null;
    go();
  }
  // A batch's share of the time, so that a save's update waits for at most about that long, and
  // the reader's keys and clicks no longer than the run under way: a batch gives way to them
  // between runs. A run is laid out while still
  // marked: asked where something in it is, the engine lays out a skipped run's content without
  // painting it or counting it in the page's frames. Runs made ordinary one batch at a time
  // would instead be painted with every run before them at each frame between batches, so the
  // frames would grow with the page and their number with it too. Once every run is laid out
  // they all become ordinary at once: one layout that finds their content laid out, one frame.
  // A batch also pays for what the page's other work since the last one left (its frame, the
  // page's layout brought up to date), which grows with the page: it takes at least a few times
  // that, so that this stays a small share of the whole.
  // (No batch before: none left work for the first. The page's clock starts at its load, so
  // 0 would count the whole load as such work.)
  var LATER_BATCH_MS = 12, LATER_BATCH_MOST_MS = 250, laterBatchEnd = -Infinity;
  // A run holding a long list (a page's notes, thousands of them) takes far longer than a
  // share even alone: such runs go first, so that after a load they are laid out before a save
  // is likely to wait for them, and their lists a share of items at a time (see shareLists).
  var LONG_LIST_ITEMS = 400;
  function holdsLongList(group) { return group.getElementsByTagName('li').length > LONG_LIST_ITEMS; }
  var preparedLater = typeof WeakSet === 'function' ? new WeakSet() : null;
  // A long list's items past those laid out are kept out of its run's layout by a rule per
  // share of items that names them by id under a class of their run's, one class a share;
  // each batch takes the next class off the run and lays out what that showed. Named by id, the
  // items a share drops are the only ones restyled when it goes (a rule by their place in the
  // list restyles the whole list each time), and a class taken off restyles within its run,
  // where a sheet taken away has the engine go over its rules and every element of the page
  // (with a sheet a share, a third of the shares' time). The rules pick them only while their
  // run is marked for later, so whatever makes the run ordinary shows the whole list; whatever
  // reads the page's text first shows them all (see wholeLists).
  // The sheet's coming and going still cost a look at every element of the page: a share holds
  // an item for every LIST_SHARE_ELEMENTS elements of the page, at least LIST_SHARE, so that the
  // batches stay few however long the page.
  var LIST_SHARE = 100, LIST_SHARE_ELEMENTS = 250, LIST_SHARED = 'vt-list-shares', LIST_SHARE_SHEET = 'vt-list-share';
  // A run's shares: {left: the classes that still hide one each, sheet: their rules}.
  var listShares = typeof WeakMap === 'function' && window.CSS && typeof CSS.escape === 'function' ? new WeakMap() : null;
  var sharedGroups = [], shareWatch = null;
  function shareLists(group) {
    var shares = { left: [], sheet: null }, rules = [], lists = group.querySelectorAll('ol,ul');
    var size = Math.max(LIST_SHARE, Math.ceil(document.getElementsByTagName('*').length / LIST_SHARE_ELEMENTS));
    for (var l = 0; l < lists.length; l++) {
      var items = [];
      for (var k = lists[l].firstElementChild; k; k = k.nextElementSibling)
        if (k.localName === 'li') items.push(k);
      if (items.length <= LONG_LIST_ITEMS || items.some(function (li) { return !li.id; })) continue;
      for (var from = size; from < items.length; from += size) {
        var picks = [], share = LIST_SHARE_SHEET + '-' + shares.left.length;
        for (var m = from; m < Math.min(items.length, from + size); m++)
          picks.push(GROUP_TAG + '.' + LATER_CLASS + '.' + LIST_SHARED + '.' + share + ' li#' + CSS.escape(items[m].id));
        rules.push(picks.join(',') + '{display:none}');
        shares.left.push(share);
      }
    }
    if (!shares.left.length) return shares;
    shares.sheet = document.createElement('style');
    shares.sheet.className = LIST_SHARE_SHEET;
    shares.sheet.textContent = rules.join('\n');
    group.classList.add.apply(group.classList, [LIST_SHARED].concat(shares.left));
    document.head.appendChild(shares.sheet);
    sharedGroups.push(group);
    // A run the view comes near is shown by the engine, laid out or not: its lists go whole
    // before it is (the engine shows a run nearer to the view than this).
    if (!shareWatch && typeof IntersectionObserver === 'function') {
      shareWatch = new IntersectionObserver(function (entries) {
        if (entries.some(function (e) { return e.isIntersecting; })) wholeLists();
      }, { rootMargin: NEAR_VIEW });
    }
    if (shareWatch) shareWatch.observe(group);
    return shares;
  }
  function dropShares(group) {
    var shares = listShares.get(group) || { left: [], sheet: null };
    group.classList.remove.apply(group.classList, [LIST_SHARED].concat(shares.left.splice(0)));
    if (shares.sheet) shares.sheet.remove();
    shares.sheet = null;
    if (shareWatch) shareWatch.unobserve(group);
  }
  // Every list shown whole at once (its layout is then the next batch's, or whatever asks).
  function wholeLists() {
    while (sharedGroups.length) dropShares(sharedGroups.pop());
  }
  // The reader's keys and clicks, and a scroll to an element in a list still laid out in shares,
  // show the lists whole first: what they reach is then where the whole page has it.
  ['keydown', 'mousedown', 'touchstart'].forEach(function (type) {
    window.addEventListener(type, function () { if (sharedGroups.length) wholeLists(); }, { capture: true, passive: true });
  });
  var scrollIntoView = Element.prototype.scrollIntoView;
  if (scrollIntoView) {
    Element.prototype.scrollIntoView = function () {
      if (sharedGroups.length && this.closest && this.closest('.' + LIST_SHARED)) wholeLists();
      return scrollIntoView.apply(this, arguments);
    };
  }
  // Marks a run for later: the engine skips it until it nears the view. The rule goes into the
  // groups' sheet once.
  var LATER_RULE = GROUP_TAG + '.' + LATER_CLASS + '{content-visibility:auto;contain-intrinsic-size:auto 3000px}';
  function markLater(group) {
    var style = document.getElementById('vt-group-style');
    if (style && style.textContent.indexOf(LATER_RULE) < 0) style.textContent += LATER_RULE;
    group.classList.add(LATER_CLASS);
  }
  // Lays out the next part of a run marked for later: true once the whole run is.
  function prepareLater(group) {
    var shares = listShares && group.isConnected ? listShares.get(group) : null;
    if (listShares && group.isConnected && !shares) listShares.set(group, shares = shareLists(group));
    else if (shares && shares.left.length) group.classList.remove(shares.left.shift());
    var inside = group.lastElementChild;
    if (inside) inside.getBoundingClientRect();
    if (shares && shares.left.length) return false;
    if (listShares) {
      dropShares(group);
      var at = sharedGroups.indexOf(group);
      if (at >= 0) sharedGroups.splice(at, 1);
    }
    preparedLater.add(group);
    return true;
  }
  // Runs still coming (a page served by its start) hold the batches until they are in; the far
  // part says so, and starts the batches again once it has taken the last.
  var laterRunsComing = null;
  function layOutLaterGroups() {
    // Between batches other work gets in; a message, unlike a timer, is not held back while
    // the view is hidden.
    var channel = typeof MessageChannel === 'function' ? new MessageChannel() : null;
    function next() {
      laterTimer = 1;
      if (channel) channel.port2.postMessage(0);
      else laterTimer = setTimeout(step, 0);
    }
    if (channel) channel.port1.onmessage = step;
    function step() {
      if (laterHolds) {
        laterHeldStep = next;  // laterTimer stays set: this run goes on after the frame
        return;
      }
      laterTimer = 0;
      if (laterRunsComing && laterRunsComing()) return;
      var list = groupsToLayOut(document.getElementById('wrapper'));
      if (!list.length) return;
      var t0 = performance.now();
      if (preparedLater) {
        var left = Array.prototype.filter.call(list, function (g) { return !preparedLater.has(g); });
        var listed = left.filter(holdsLongList);
        if (listed.length) left = listed;
        void document.body.offsetHeight;
        var gap = t0 - laterBatchEnd, between = (gap < 1000 ? gap : 0) + performance.now() - t0;
        var share = Math.min(LATER_BATCH_MOST_MS, Math.max(LATER_BATCH_MS, 3 * between));
        for (var i = 0, parts = 0; i < left.length && (parts++ === 0 || (performance.now() - t0 < share && !inputWaiting()));)
          if (prepareLater(left[i])) i++;
        laterBatchEnd = performance.now();
        if (i < left.length || listed.length) {
          measured('vt-later-prepare', t0);
          next();
          return;
        }
      }
      wholeLists();
      // The view is kept on the block being read: left to the engine's own anchoring, it moved
      // by about a paragraph's margin (15 px) when a run began near the view's top.
      var root = document.documentElement, anchor = window.scrollY > 0 ? readingAnchor(document.getElementById('wrapper')) : null;
      var anchoring = root.style.overflowAnchor;
      if (anchor) root.style.overflowAnchor = 'none';
      for (var k = 0; k < list.length; k++) unmarkLater(list[k]);
      laidOutOnce = true;
      fitGroups(document.getElementById('wrapper'));
      void document.body.offsetHeight;
      if (anchor) {
        var kept = anchoredY(anchor, window.scrollY);
        if (kept !== window.scrollY) window.scrollTo(window.scrollX, kept);
        root.style.overflowAnchor = anchoring;
      }
      trackPendingNow();
      measured('vt-later-layout', t0);
    }
    if (!laterTimer) next();
  }
  // The runs marked for later that the page lays out itself, a batch at a time: not those a
  // save left for the view (see leaveForView).
  function groupsToLayOut(wrapper) {
    return Array.prototype.filter.call(laterGroups(wrapper), function (g) { return !leftForView || !leftForView.has(g); });
  }
  // A save's changes far below the view (notes numbered anew) lay out again runs laid out
  // before: each such run stays marked, keeps the size it was laid out at (every run remembers
  // it, see GROUP_SIZES) and is laid out as the view nears it, not after the save's frame. A
  // batch of such layout holds the next save's update back; the notes list alone takes a
  // tenth of a second or more (every later note's number is laid out anew).
  var NEAR_VIEW = '200% 0px', leftForView = typeof WeakSet === 'function' ? new WeakSet() : null, nearWatch = null;
  var GROUP_SIZES = GROUP_TAG + '{contain-intrinsic-size:auto 3000px}';
  function rememberGroupSizes(style) {
    if (style && style.textContent.indexOf(GROUP_SIZES) < 0) style.textContent += GROUP_SIZES;
  }
  function leaveForView(groups) {
    if (!groups.length) return;
    if (!leftForView || typeof IntersectionObserver !== 'function') {
      layOutLaterGroups();
      return;
    }
    if (!nearWatch) {
      nearWatch = new IntersectionObserver(function (entries) {
        entries.forEach(function (e) {
          if (e.isIntersecting || !e.target.isConnected) {
            nearWatch.unobserve(e.target);
            leftForView.delete(e.target);
            unmarkLater(e.target);
          }
        });
        fitGroups(document.getElementById('wrapper'));
      }, { rootMargin: NEAR_VIEW });
    }
    groups.forEach(function (g) {
      leftForView.add(g);
      nearWatch.observe(g);
    });
  }
  // A save that moves the runs below its change before the page has kept them all to themselves
  // (the shares after it was laid out whole) has the engine walk every box of the runs not yet
  // kept so for the frame: a third of a second at 4 MB. Those that are far from the view wait
  // for it instead, at the size they were laid out at, as the far runs a save renumbers do
  // (see leaveForView). Read before the update changes the page: the runs then, and those in
  // and near the view (NEAR_VIEW, and half a view more, so that the watch does not show them
  // at once).
  function runsBeforeMove(wrapper) {
    // (While the rest comes in, its runs stay open: nothing to read.)
    if (!wrapper || (laterRunsComing && laterRunsComing()) || !fitting() || !leftForView ||
        typeof IntersectionObserver !== 'function') return null;
    // (Where each stood in the page, so that only those the change moves are left.)
    var tops = new Map(), near = new Set(), h = window.innerHeight, sy = window.scrollY;
    for (var k = wrapper.firstElementChild; k; k = k.nextElementSibling) {
      if (!isGroup(k)) continue;
      var r = k.getBoundingClientRect();
      tops.set(k, r.top + sy);
      if (r.bottom > -2.5 * h && r.top <= 3.5 * h) near.add(k);
    }
    return tops.size ? { tops: tops, near: near } : null;
  }
  // After the update's change (`roots`: the nodes it put in or changed): the runs below it that
  // were there before and now stand elsewhere, far from the view, not changed and not yet kept
  // to themselves, wait for the view. (A change that moves nothing, a link's address, leaves
  // none.)
  function leaveMovedRuns(wrapper, before, roots) {
    // (Only where the page keeps its runs to themselves: a run that waits is kept to itself too.
    // Its styles are matched here if no share has come yet, as the first would.)
    if (!before || !roots || !roots.length) return;
    var first = null, changed = new Set();
    roots.forEach(function (n) {
      var g = n.parentNode;
      if (!isGroup(g)) return;
      changed.add(g);
      if (!first || (first.compareDocumentPosition(g) & Node.DOCUMENT_POSITION_PRECEDING)) first = g;
    });
    if (!first || first.parentNode !== wrapper) return;
    var far = [];
    for (var g = first.nextElementSibling; g; g = g.nextElementSibling)
      if (isGroup(g) && before.tops.has(g) && !before.near.has(g) && !changed.has(g) &&
          !g.classList.contains(FIT_CLASS) && !g.classList.contains(LATER_CLASS)) far.push(g);
    // (The match of the page's styles for counters, a whole-page walk, only where runs would wait.)
    if (!far.length || countersUsed(wrapper, false)) return;
    // Marked before the page is laid out again, so that the layout that tells which of them the
    // change moved is the one the frame takes too (a run left at its size stands where it would
    // stand laid out); those it did not move are taken back.
    rememberGroupSizes(document.getElementById('vt-group-style'));
    far.forEach(function (f) { markLater(f); });
    var sy = window.scrollY, moved = [];
    far.forEach(function (f) {
      if (Math.abs(f.getBoundingClientRect().top + sy - before.tops.get(f)) >= 0.5) moved.push(f);
      else unmarkLater(f);
    });
    leaveForView(moved);
  }
  // Everything down to y (and a view below it) laid out, so that a place there is where the
  // whole page puts it.
  // The last jump of Vantry.position.jumpTo, and how many there were.
  var jumps = { count: 0, x: 0, y: 0 };
  // Whether the reader has scrolled this page by their own hand (keys, wheel, pointer): a place
  // restored after that would take them back from where they went.
  var readerScrolled = false, scrollKeys = { PageDown: 1, PageUp: 1, End: 1, Home: 1, ArrowDown: 1, ArrowUp: 1, ' ': 1 };
  ['keydown', 'wheel', 'mousedown', 'touchstart'].forEach(function (type) {
    window.addEventListener(type, function (e) {
      if (byUser(e) && (type !== 'keydown' || (scrollKeys[e.key] && !e.ctrlKey && !e.altKey && !e.metaKey)))
        readerScrolled = true;
    }, { capture: true, passive: true });
  });
  function layOutTo(y) {
    var wrapper = document.getElementById('wrapper');
    var list = laterGroups(wrapper);
    var i = 0;
    while (i < list.length) {
      var top = list[i].getBoundingClientRect().top + window.scrollY;
      if (top > y + 2 * window.innerHeight) break;
      unmarkLater(list[i]);
      i++;
    }
    if (i) fitGroups(wrapper);
  }

  function settleGroups(wrapper) {
    if (!wrapper || document.getElementById('vt-pdf-packed-pages') ||
        (document.body && document.body.classList.contains('vt-deck'))) return;
    if (stylesPickWrapperChildren()) {
      ungroup(wrapper);
      return;
    }
    for (var k = wrapper.firstChild; k;) {
      var next = k.nextSibling;
      if (isGroup(k)) {
        var size = k.childNodes.length;
        if (size === 0) wrapper.removeChild(k);
        else if (size > 2 * GROUP_MOST) {
          groupRuns(wrapper, Array.prototype.slice.call(k.childNodes), k);
          wrapper.removeChild(k);
        }
      }
      k = next;
    }
    // No groups (left): the whole content is grouped once it is large.
    if (hasGroups(wrapper) || wrapper.childNodes.length < GROUP_FROM) return;
    if (!document.getElementById('vt-group-style')) {
      var style = document.createElement('style');
      style.id = 'vt-group-style';
      style.textContent = GROUP_TAG + '{display:block;position:relative}' + GROUP_SIZES;
      (document.head || document.documentElement).appendChild(style);
    }
    groupRuns(wrapper, Array.prototype.slice.call(wrapper.childNodes), null);
    fitGroups(wrapper);
  }
  // Each ordinary run keeps its layout to itself (contain: layout style), the first and the last
  // excepted (the last is kept so where that changes nothing at its bottom, see closedBelow): a
  // save that moves the page below a change then moves each run there as one box, where
  // otherwise the engine walks every box in them before the frame (0.4 s at 4 MB for a
  // paragraph put in at the middle). Kept to itself, a run holds its first and last blocks'
  // margins inside it, where they no longer collapse with its neighbours': each run is drawn up
  // (--vt-gap) by what collapsing takes off, as its edge blocks' margins give it, so every block
  // stands where it stands without. A page whose styles count with counters keeps its runs open
  // (a run kept to itself counts on its own), and so do print and the modes that lay the
  // wrapper out themselves (their rules set containment and margin back).
  var FIT_CLASS = 'vt-fit';
  var FIT_RULES = '@media screen{' + GROUP_TAG + '.' + FIT_CLASS + '{contain:layout style}' +
    GROUP_TAG + '.' + FIT_CLASS + ',' + GROUP_TAG + '.' + FIT_CLASS + '+' + GROUP_TAG + '{margin-top:var(--vt-gap,0px)}}';
  // (Not inherited: a run's gap set anew restyles the run alone, not every node inside it.)
  try {
    if (window.CSS && typeof CSS.registerProperty === 'function')
      CSS.registerProperty({ name: '--vt-gap', syntax: '<length>', inherits: false, initialValue: '0px' });
  } catch (e) {}
  // Each run's edges as last read ([top, bottom], each [largest margin, most negative one]) and
  // the gap it was given. A run's edges are read again when its nodes change (fitWatch), when
  // an update changed nodes in it, and when its size changes (fitSizeWatch): a margin at the
  // edge of a run kept to itself is inside it, so a style, a font size, a width or a mode that
  // changes one changes the run's height. The first and last runs' are read at every pass.
  var fitEdges = typeof WeakMap === 'function' && typeof Set === 'function' ? new WeakMap() : null;
  var fitGaps = fitEdges ? new WeakMap() : null, fitStale = fitEdges ? new Set() : null;
  var fitSeen = fitEdges ? new WeakSet() : null;
  // (Laid out whole once: its batches ended, or it has loaded, whichever comes first.)
  var fitWatch = null, fitSizeWatch = null, fitStarted = false, laidOutOnce = false, fitQuietSince = 0, fitQuietTimer = 0;
  // The runs are kept to themselves a share at a time from the end up (fitFrom: the first run
  // kept so), a share after a frame once the page is idle: the first frame after a run is kept
  // to itself walks it whole for the paint (half a millisecond a run), which for every run of a
  // 4 MB page at once was a second's pause. From the end: a save that puts a block in moves the
  // runs below it, which are then kept to themselves first, wherever it is. Runs above the
  // shares stay open; a gap is right between an open run and one kept to itself.
  var FIT_SHARE = 60, fitFrom = Infinity, fitDone = false;
  function growFit() {
    afterFrame(function () {
      // (When the page is idle: the frame and the task after it that the page was laid out
      // whole for, and what the reader does meanwhile, go first.)
      if (typeof window.requestIdleCallback === 'function') window.requestIdleCallback(share, { timeout: 1000 });
      else share();
    }, 1000);
    function share() {
      var wrapper = document.getElementById('wrapper');
      if (!wrapper) return;
      if (inputWaiting() || laterHolds) {
        growFit();
        return;
      }
      fitFrom = Math.max(0, Math.min(fitFrom, wrapper.childElementCount) - FIT_SHARE);
      fitGroups(wrapper);
      if (fitFrom > 0) growFit();
      else fitDone = true;
    }
  }
  // Whether a page of runs has yet to keep them to themselves (its last share to come).
  function fitting() {
    var wrapper = document.getElementById('wrapper');
    return !!fitEdges && typeof MutationObserver === 'function' && !!wrapper && hasGroups(wrapper) && !fitDone;
  }
  // Whether the margins at the bottom edge of the wrapper's last run stay where they are when
  // the run is kept to itself: there are none, or the wrapper's padding or border holds them
  // in it as the run would.
  function closedBelow(wrapper, bottom) {
    if (!bottom[0] && !bottom[1]) return true;
    var cs = getComputedStyle(wrapper);
    return (parseFloat(cs.paddingBottom) || 0) > 0 || (parseFloat(cs.borderBottomWidth) || 0) > 0;
  }
  // The margins that meet at a box's top (or bottom) edge: those of its first (last) in-flow
  // block and of the blocks inside that one whose margins collapse with it.
  function edgeMargins(box, top) {
    var pos = 0, neg = 0, side = top ? 'Top' : 'Bottom';
    for (var n = top ? box.firstChild : box.lastChild; n;) {
      if (n.nodeType === 3 && /\S/.test(n.data)) break;  // a line box, which no margin crosses
      var cs = n.nodeType === 1 ? getComputedStyle(n) : null, display = cs ? cs.display : 'none';
      if (display === 'none' || cs.position === 'absolute' || cs.position === 'fixed' || cs.cssFloat !== 'none') {
        n = top ? n.nextSibling : n.previousSibling;
        continue;
      }
      if (/^(inline|ruby|contents)/.test(display)) break;
      var m = parseFloat(cs['margin' + side]) || 0;
      if (m > pos) pos = m;
      else if (m < neg) neg = m;
      // On inside only through a block that is no formatting context, with nothing at that edge.
      if ((display !== 'block' && display !== 'list-item') || parseFloat(cs['border' + side + 'Width']) ||
          parseFloat(cs['padding' + side]) || cs.overflowX !== 'visible' || cs.overflowY !== 'visible' ||
          cs.contain !== 'none' || cs.columnCount !== 'auto' || cs.columnWidth !== 'auto') break;
      n = top ? n.firstChild : n.lastChild;
    }
    return [pos, neg];
  }
  // Whether some element of the page would be laid out otherwise in a run kept to itself: a
  // style counts with a counter (a run kept to itself counts on its own), or something floats in
  // the page's own flow (it would no longer wrap the next run's text), is fixed to the view (it
  // would be fixed to its run), or is placed absolutely by its insets against a box outside its
  // run. The selectors of the rules that set, increment or show a counter, or float or take a box
  // out of the flow (a sheet that cannot be read counts as one that counts), are read once per
  // sheet; matched against the page once per set of sheets and of the page's classes (which the
  // styles' selectors may ask for), and against what each update puts in. The runs' own sheets
  // (their rules, a long list's shares) set none of these.
  var counterRules = fitEdges ? new WeakMap() : null;
  var counters = { sheets: null, query: '', out: '', insets: '', byClasses: {}, found: false };
  // (What the page's own HTML floats or takes out of the flow: a style attribute, a picture or a
  // table aligned; more elements like these than OUT_MOST count as one that does.)
  var OUT_OF_FLOW_HTML = 'img[align],table[align],iframe[align],object[align],embed[align],input[align]';
  var OUT_MOST = 5000;
  // (The style attributes worth reading: on a large page most hold only an alignment, and
  // reading each one's style took most of the match.)
  var OWN_PLACING = ['[style*="float" i]', '[style*="position" i]', '[style*="\\\\"]'].map(function (s) {
    return s + ':not(' + GROUP_TAG + ')';
  }).join(',');
  function rulesCounting(rules, out) {
    for (var i = 0; i < rules.length; i++) {
      var r = rules[i], st = r.type === 1 ? r.style : null;
      if (st) {
        var sel = r.selectorText, bare = sel.replace(/::?(before|after|marker)\b/g, '') || '*';
        if ((st.counterIncrement && st.counterIncrement !== 'none') ||
            (st.counterSet && st.counterSet !== 'none') || /counters?\(/.test(st.content || ''))
          out.counting.push(bare);
        var floats = st.cssFloat && st.cssFloat !== 'none', placed = st.position === 'absolute' || st.position === 'fixed';
        // (A pseudo-element that floats or is placed cannot be looked at: its element counts.)
        if (floats || placed) (bare !== sel ? out.counting : out.out).push(bare);
        if (st.top || st.right || st.bottom || st.left || st.insetBlock || st.insetInline ||
            /%/.test(st.width + st.height + st.minHeight + st.maxHeight + st.minWidth + st.maxWidth))
          out.insets.push(bare);
      }
      try { if (r.cssRules) rulesCounting(r.cssRules, out); } catch (e) { out.counting.push('*'); }
    }
    return out;
  }
  // Whether an element is laid out against a box of its own run: one of its ancestors in the run
  // is positioned (`placed`) or lays out its floats itself.
  function heldInRun(e, placed) {
    for (var a = e.parentElement; a && !isGroup(a); a = a.parentElement) {
      var cs = getComputedStyle(a);
      if (cs.transform !== 'none' || cs.filter !== 'none' || cs.contain !== 'none' || cs.willChange.indexOf('transform') >= 0) return true;
      if (placed) {
        if (cs.position !== 'static') return true;
        continue;
      }
      if (cs.cssFloat !== 'none' || cs.position === 'absolute' || cs.position === 'fixed' ||
          cs.overflowX !== 'visible' || cs.overflowY !== 'visible' || cs.columnCount !== 'auto' || cs.columnWidth !== 'auto' ||
          /^(inline-block|table-cell|table-caption|flow-root|flex|inline-flex|grid|inline-grid|table|inline-table)$/.test(cs.display))
        return true;
      if (a.parentElement && /flex|grid/.test(getComputedStyle(a.parentElement).display)) return true;
    }
    return false;
  }
  function leavesItsRun(e) {
    var cs = getComputedStyle(e);
    if (cs.position === 'fixed') return true;
    if (cs.cssFloat !== 'none') return !heldInRun(e, false);
    if (cs.position !== 'absolute') return false;
    // (Placed where it would stand, with no inset, a box stands there inside a run kept to itself too.)
    var own = e.style;
    if (!(own.top || own.right || own.bottom || own.left || /%/.test(own.width + own.height)) &&
        !(counters.insets && e.matches(counters.insets))) return false;
    return !heldInRun(e, true);
  }
  function countingIn(root) {
    if (root.nodeType !== 1 && root.nodeType !== 9) return false;
    function matched(query) {
      var list = Array.prototype.slice.call(root.querySelectorAll(query));
      if (root.nodeType === 1 && root.matches(query)) list.push(root);
      return list;
    }
    try {
      if (counters.query && ((root.nodeType === 1 && root.matches(counters.query)) || root.querySelector(counters.query))) return true;
      // (A style attribute is read as the engine parsed it before the element's style is; only
      // one that names float or position, in any case or through an escape, can set either.)
      var own = matched(OWN_PLACING).filter(function (e) {
        return (e.style.cssFloat && e.style.cssFloat !== 'none') || e.style.position === 'absolute' || e.style.position === 'fixed';
      });
      var list = own.concat(matched(counters.out ? counters.out + ',' + OUT_OF_FLOW_HTML : OUT_OF_FLOW_HTML));
      return list.length > OUT_MOST || list.some(leavesItsRun);
    } catch (e) { return true; }
  }
  function countersUsed(wrapper, soon) {
    var sheets = [], list = { counting: [], out: [], insets: [] };
    for (var s = 0; s < document.styleSheets.length; s++) {
      var sheet = document.styleSheets[s], owner = sheet.ownerNode;
      if (owner && (owner.id === 'vt-group-style' || (owner.classList && owner.classList.contains(LIST_SHARE_SHEET)))) continue;
      sheets.push(sheet);
    }
    if (!counters.sheets || counters.sheets.length !== sheets.length ||
        sheets.some(function (sheet, i) { return counters.sheets[i] !== sheet; })) {
      sheets.forEach(function (sheet) {
        var found = counterRules.get(sheet);
        if (!found) {
          found = { counting: [], out: [], insets: [] };
          try { rulesCounting(sheet.cssRules || [], found); } catch (e) { found.counting.push('*'); }
          counterRules.set(sheet, found);
        }
        ['counting', 'out', 'insets'].forEach(function (k) { list[k] = list[k].concat(found[k]); });
      });
      counters = { sheets: sheets, query: list.counting.join(','), out: list.out.join(','), insets: list.insets.join(','),
                   byClasses: {}, found: false, last: undefined, due: counters.due };
    }
    if (counters.found) return true;
    // (Only the classes the rules name count: a class no rule asks for matches nothing new.)
    var named = counters.query + ',' + counters.out + ',' + counters.insets;
    var classes = [document.documentElement, document.body].map(function (e) {
      if (!e) return '';
      if (named.indexOf('[class') >= 0) return e.className;
      return Array.prototype.filter.call(e.classList, function (c) { return named.indexOf('.' + c) >= 0; }).join(' ');
    }).join('|');
    if (Object.prototype.hasOwnProperty.call(counters.byClasses, classes)) return (counters.last = counters.byClasses[classes]);
    // While the page's rest still comes in, the runs stay open: the page is matched once it is
    // all in, not walked again as each run comes.
    if (laterRunsComing && laterRunsComing()) return true;
    // Classes new to the page (an update's, a mode's) are matched after the frame: on a large
    // page the match takes a twentieth of a second, which a save's frame would wait for.
    if (counters.last !== undefined && !soon) {
      if (!counters.due) {
        counters.due = true;
        afterFrame(function () {
          counters.due = false;
          fitGroups(document.getElementById('wrapper'), null, true);
        }, 1000);
      }
      return counters.last;
    }
    return (counters.last = counters.byClasses[classes] = countingIn(wrapper));
  }
  // What an update put in (null: the whole content) checked for counters, once typeset.
  function fitCountersIn(wrapper, roots) {
    // (Before the runs are first kept apart the whole page is matched then, see countersUsed.)
    if (!fitEdges || !fitStarted || counters.found || !wrapper || !hasGroups(wrapper)) return;
    if (roots ? roots.some(countingIn) : countingIn(wrapper)) {
      counters.found = true;
      fitGroups(wrapper);
    }
  }
  // The runs kept to themselves and drawn up as they now need (`roots`: nodes an update put in
  // or changed, whose runs' edges are read again; `counting`: the page's classes matched
  // against the counting rules now, see countersUsed).
  function fitGroups(wrapper, roots, counting) {
    if (!wrapper || !fitEdges || typeof MutationObserver !== 'function') return;
    var fitT0 = performance.now();
    if (!fitWatch) fitWatch = new MutationObserver(function () {});
    // (A run taken out is no longer watched for its size: the watch would keep it alive.)
    fitWatch.takeRecords().forEach(function (r) {
      fitStale.add(r.target);
      if (r.target === wrapper && fitSizeWatch)
        for (var i = 0; i < r.removedNodes.length; i++) {
          var gone = r.removedNodes[i];
          if (!isGroup(gone)) continue;
          fitSizeWatch.unobserve(gone);
          fitSeen.delete(gone);  // (watched again should it come back)
          fitEdges.delete(gone);
        }
    });
    // Not before the page is first laid out whole: while its rest comes in and its runs are laid
    // out in batches, runs kept to themselves made the engine's frames slower (each run's frame
    // walks more for the paint), and the open a tenth slower in all.
    if (!hasGroups(wrapper)) return;
    if (!fitStarted) {
      if ((laterRunsComing && laterRunsComing()) || laterGroups(wrapper).length) {
        fitQuietSince = 0;
        return;
      }
      // (A page whose load does not end, a resource that never comes, starts once it has been
      // quiet for a second.)
      if (document.readyState !== 'complete' && !laidOutOnce) {
        var now = performance.now();
        if (!fitQuietSince) fitQuietSince = now;
        if (now - fitQuietSince < 1000) {
          if (!fitQuietTimer) fitQuietTimer = setTimeout(function () {
            fitQuietTimer = 0;
            fitGroups(document.getElementById('wrapper'));
          }, 1100);
          return;
        }
      }
      fitStarted = true;
      growFit();
    }
    // (Until the first share nothing is kept apart, and the page's styles are not matched yet:
    // the pass that starts the shares comes in the task that lays the page out whole, before
    // its frame.)
    if (fitFrom === Infinity) return;
    fitWatch.observe(wrapper, { childList: true });
    var style = document.getElementById('vt-group-style');
    if (style && style.textContent.indexOf(FIT_RULES) < 0) style.textContent += FIT_RULES;
    if (!fitSizeWatch && typeof ResizeObserver === 'function') {
      fitSizeWatch = new ResizeObserver(function (entries) {
        entries.forEach(function (e) { fitStale.add(e.target); });
        fitGroups(document.getElementById('wrapper'));
      });
    }
    (roots || []).forEach(function (n) { if (n.parentNode) fitStale.add(n.parentNode); });
    var open = countersUsed(wrapper, counting), bottom = null, prevFit = false, index = -1;
    for (var g = wrapper.firstElementChild; g; g = g.nextElementSibling) {
      index++;
      if (!isGroup(g)) {
        bottom = null;
        prevFit = false;
        continue;
      }
      var later = g.classList.contains(LATER_CLASS), edges = null;
      var after = g.nextElementSibling, behind = isGroup(g.previousElementSibling), inner = behind && isGroup(after);
      var fit = !open && !later && inner && index >= fitFrom;
      if (!fitSeen.has(g)) {
        fitSeen.add(g);
        fitWatch.observe(g, { childList: true });
        if (fitSizeWatch) fitSizeWatch.observe(g);
      }
      if (!open && !later && (index >= fitFrom - 1 || !isGroup(g.nextElementSibling))) {
        edges = fitEdges.get(g);
        if (!edges || !inner || fitStale.has(g)) fitEdges.set(g, edges = [edgeMargins(g, true), edgeMargins(g, false)]);
      }
      // The last run too where nothing crosses its bottom edge (see closedBelow): it is where a
      // save near the end moves the page's notes, thousands of boxes walked for the frame.
      if (!fit && !open && !later && !after && behind && index >= fitFrom && edges && closedBelow(wrapper, edges[1]))
        fit = true;
      var gap = 0;
      if (edges && bottom && (fit || prevFit)) {
        var t = edges[0];
        gap = Math.max(bottom[0], t[0]) + Math.min(bottom[1], t[1]) - bottom[0] - bottom[1] - t[0] - t[1];
      }
      if (g.classList.contains(FIT_CLASS) !== fit) g.classList.toggle(FIT_CLASS, fit);
      if (!g.classList.length && g.hasAttribute('class')) g.removeAttribute('class');
      if ((fitGaps.get(g) || 0) !== gap) {
        fitGaps.set(g, gap);
        if (gap) g.style.setProperty('--vt-gap', gap + 'px');
        else {
          g.style.removeProperty('--vt-gap');
          if (!g.getAttribute('style')) g.removeAttribute('style');
        }
      }
      bottom = edges ? edges[1] : null;
      prevFit = fit;
    }
    fitStale.clear();
    measured('vt-fit', fitT0);
  }
  // A whole body put in leaves the nodes it kept in the groups they were in and puts the rest
  // where they were, so its groups are not those a fresh page of it makes: from the first node
  // where they differ to the last, the nodes are grouped anew (a page too small for groups is
  // ungrouped). The groups before and after, which a fresh page makes alike, stay.
  function groupAsFresh(wrapper) {
    if (!wrapper || !hasGroups(wrapper) || document.getElementById('vt-pdf-packed-pages') ||
        (document.body && document.body.classList.contains('vt-deck'))) return;
    var nodes = topNodes(wrapper), n = nodes.length;
    if (n < GROUP_FROM) {
      ungroup(wrapper);
      return;
    }
    var fresh = new Array(n), lo = -1, hi = -1, count = 0, i;
    for (i = 0; i < n; i++) {
      var node = nodes[i], parent = node.parentNode;
      var begins = i === 0 || startsGroup(node, count);
      if (begins) count = 0;
      count++;
      fresh[i] = begins;
      if (parent === wrapper || begins !== (parent.firstChild === node)) {
        if (lo < 0) lo = i;
        hi = i;
      }
    }
    if (lo < 0) return;
    var from = lo, to = hi + 1;
    while (from > 0 && !fresh[from]) from--;
    while (to < n && !fresh[to]) to++;
    groupRuns(wrapper, nodes.slice(from, to), to < n ? nodes[to].parentNode : null);
    for (var k = wrapper.firstChild; k;) {
      var next = k.nextSibling;
      if (isGroup(k) && !k.firstChild) wrapper.removeChild(k);
      k = next;
    }
  }
  // A fragment put in where a run of top-level nodes was: before `before`, else after `after`
  // (the last node kept ahead of the run), else at the wrapper's end.
  function insertTop(wrapper, fragment, before, after) {
    if (before) before.parentNode.insertBefore(fragment, before);
    else if (after && !(after.nextSibling === null && isGroup(after.parentNode) &&
                        appendGrouped(wrapper, after.parentNode, fragment)))
      after.parentNode.insertBefore(fragment, after.nextSibling);
    else if (!after) wrapper.appendChild(fragment);
  }
  // Whether a group starts at n, the count-th node of the run it would end (see groupRuns).
  // (The processor's notes list starts a run of its own: thousands of notes on a long text, that
  // a save in the text before them then moves as one box, see fitGroups. As the native side
  // tells it from the markup: a div whose one attribute is class="footnotes".)
  function startsGroup(n, count) {
    return n.nodeType === 1 && (count >= GROUP_MOST || (count >= GROUP_SIZE && /^(h[1-6]|hr)$/.test(n.localName)) ||
      (n.localName === 'div' && n.attributes.length === 1 && n.getAttribute('class') === 'footnotes'));
  }
  // Many nodes put after a group's last node (a large page's rest, a run at a time) make it too
  // large, and settleGroups would move all its nodes into new groups. When the group is as a
  // fresh page makes it, the nodes from the first place where a fresh page starts a group are
  // grouped before they join the page instead, as settleGroups would group them; the group
  // takes the ones before. False where this does not apply (the fragment is then put in as it is).
  function appendGrouped(wrapper, group, fragment) {
    var count = 0, k, size = group.childNodes.length;
    if (size + fragment.childNodes.length <= 2 * GROUP_MOST) return false;
    for (k = group.firstChild; k; k = k.nextSibling, count++)
      if (count > 0 && startsGroup(k, count)) return false;
    var nodes = [];
    for (k = fragment.firstChild; k; k = k.nextSibling) nodes.push(k);
    for (var i = 0; i < nodes.length && !startsGroup(nodes[i], count); i++) count++;
    if (i === nodes.length) return false;
    groupRuns(wrapper, nodes.slice(i), group.nextSibling);
    group.appendChild(fragment);
    return true;
  }
  // Markup of a node as innerHTML of its parent gives it.
  function markupOf(n) {
    if (n.nodeType === 1) return n.outerHTML;
    if (n.nodeType === 8) return '<!--' + n.data + '-->';
    return String(n.data || '').replace(/&/g, '&amp;').replace(/\u00A0/g, '&nbsp;')
      .replace(/</g, '&lt;').replace(/>/g, '&gt;');
  }
  // The wrapper's inner HTML as it is without groups.
  function wrapperHTML(wrapper) {
    if (!hasGroups(wrapper)) return wrapper.innerHTML;
    var parts = [];
    for (var k = wrapper.firstChild; k; k = k.nextSibling) parts.push(isGroup(k) ? k.innerHTML : markupOf(k));
    return parts.join('');
  }
  // The element after (forward) or before el among its siblings, a wrapper's groups looked
  // through as if their elements were the wrapper's own.
  function siblingElement(el, forward) {
    var step = forward ? 'nextElementSibling' : 'previousElementSibling';
    var edge = forward ? 'firstElementChild' : 'lastElementChild';
    var n = el[step];
    if (!n && isGroup(el.parentElement)) n = el.parentElement[step];
    while (n && isGroup(n)) n = n[edge] || n[step];
    return n;
  }
  function firstElementIn(parent) {
    var n = parent.firstElementChild;
    while (n && isGroup(n)) n = n.firstElementChild || n.nextElementSibling;
    return n;
  }
  // Groups taken out of a copy of the wrapper, or of a tree holding one (their nodes kept in place).
  function unwrapGroupsIn(root) {
    var found = root.querySelectorAll(':scope > ' + GROUP_TAG + ', #wrapper > ' + GROUP_TAG);
    Array.prototype.forEach.call(found, unwrap);
  }

  // The wrapper's content replaced by html, the same tree as wrapper.innerHTML = html gives,
  // but only the run of top-level nodes that differs is replaced: a large page then lays out
  // again only what a save changed. The new content is parsed in an inert document with the
  // same context element (no image loads, no layout); the nodes kept are equal to their new
  // counterparts. <noscript> parses differently without scripting: such content goes whole.
  function replaceWrapperContent(wrapper, html) {
    if (/<noscript/i.test(html) || !document.implementation ||
        typeof wrapper.isEqualNode !== 'function') {
      wrapper.innerHTML = html;
      return;
    }
    var inert = document.implementation.createHTMLDocument('');
    if (inert.compatMode !== document.compatMode) {  // quirks mode parses tables differently
      wrapper.innerHTML = html;
      return;
    }
    var parsed = inert.createElement(wrapper.localName);
    parsed.innerHTML = html;
    var next = Array.prototype.slice.call(parsed.childNodes);
    var live = topNodes(wrapper);
    var n = next.length, m = live.length, start = 0, end = 0;
    while (start < n && start < m && live[start].isEqualNode(next[start])) start++;
    while (end < n - start && end < m - start &&
           live[m - 1 - end].isEqualNode(next[n - 1 - end])) end++;
    var before = end > 0 ? live[m - end] : null, after = start > 0 ? live[start - 1] : null;
    for (var i = start; i < m - end; i++) live[i].parentNode.removeChild(live[i]);
    var fragment = document.createDocumentFragment();
    for (var j = start; j < n - end; j++) fragment.appendChild(document.adoptNode(next[j]));
    insertTop(wrapper, fragment, before, after);
  }

  // Whether the wrapper's top-level nodes are those the last update left (or the page as
  // loaded), and the generation of the content they were made from (0: the page as loaded). An
  // observer of the wrapper's child list (and its groups') tells whether anything else added,
  // removed or moved one of them since: the nodes themselves are not listed (a large page holds
  // hundreds of thousands, and listing them, each met for the first time, costs the page more
  // than the update), but found by place through the runs' sizes (see topIndex).
  var knownHeld = false, knownList = null, pageGeneration = 0;
  var knownWrapper = null, wrapperWatch = null, wrapperTouched = false;
  function watchWrapper(wrapper) {
    if (typeof MutationObserver !== 'function') return;
    if (!wrapperWatch) wrapperWatch = new MutationObserver(function () { wrapperTouched = true; });
    if (knownWrapper !== wrapper) {
      wrapperWatch.disconnect();
      // The wrapper and its groups; a group made later is observed as it is made (groupRuns).
      if (wrapper) {
        wrapperWatch.observe(wrapper, { childList: true });
        for (var k = wrapper.firstChild; k; k = k.nextSibling)
          if (isGroup(k)) wrapperWatch.observe(k, { childList: true });
      }
      knownWrapper = wrapper;
    }
    wrapperWatch.takeRecords();  // our own changes
    wrapperTouched = false;
  }
  function rememberWrapper(wrapper) {
    watchWrapper(wrapper);
    knownHeld = !!wrapper;
    // Without a watch the nodes are compared one by one at the next update.
    knownList = wrapper && !wrapperWatch ? topNodes(wrapper) : null;
    if (!wrapperWatch) knownWrapper = wrapper;
  }
  function holdsKnownNodes(wrapper) {
    if (!knownHeld || knownWrapper !== wrapper) return false;
    if (wrapperWatch) return !wrapperTouched && wrapperWatch.takeRecords().length === 0;
    var live = topNodes(wrapper);
    if (!knownList || live.length !== knownList.length) return false;
    for (var i = 0; i < live.length; i++) if (live[i] !== knownList[i]) return false;
    return true;
  }
