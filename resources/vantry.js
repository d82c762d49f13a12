/* Vantry preview page script: the window.Vantry namespace the native side calls, and the page's
 * side of the window.Cocoa bridge. Bridge calls are asynchronous: answers arrive in callbacks.
 * Shipped as vantry.min.js with jQuery in front of it (see app/preview/BuildPageScript.cmake). */
(function (window, document) {
  'use strict';
  if (window.Vantry && window.Vantry.__ours) return;

  function cocoa(name) {
    var args = Array.prototype.slice.call(arguments, 1);
    var bridge = window.Cocoa;
    if (!bridge || typeof bridge[name] !== 'function') {
      var cb = args.length && typeof args[args.length - 1] === 'function' ? args.pop() : null;
      if (cb) cb(null);
      return Promise.resolve(null);
    }
    return bridge[name].apply(bridge, args);
  }

  function parseJSON(text, fallback) {
    if (typeof text !== 'string' || text === '') return fallback;
    try { return JSON.parse(text); } catch (e) { return fallback; }
  }

  // A stretch of the page's own work since t0, for performance observers (not kept in the
  // page's buffer: a page lives through thousands of saves).
  function measured(name, t0) {
    try {
      performance.measure(name, { start: t0 });
      performance.clearMeasures(name);
    } catch (e) {}
  }

  function decodeSafely(text) {
    try { return decodeURIComponent(text); } catch (e) { return text; }
  }

  // Whether the reader's input (a key, a click, the wheel) waits for the page: work done a
  // slice at a time gives way to it.
  function inputWaiting() {
    var s = navigator.scheduling;
    try { return !!(s && typeof s.isInputPending === 'function' && s.isInputPending()); } catch (e) { return false; }
  }

  // fn once, in a task after the next frame, or after mostMs where no frame comes (a hidden view).
  function afterFrame(fn, mostMs) {
    var done = false;
    function once() {
      if (done) return;
      done = true;
      fn();
    }
    if (typeof window.requestAnimationFrame === 'function')
      window.requestAnimationFrame(function () { setTimeout(once, 0); });
    setTimeout(once, mostMs);
  }

  // The page script may start after the page has loaded (it runs once the document is parsed,
  // in a script world of its own): what waits for the load then runs at once.
  function onLoad(fn) {
    if (document.readyState === 'complete') setTimeout(fn, 0);
    else window.addEventListener('load', fn);
  }

  // An event the user made. The document's own scripts share the DOM and can send clicks and
  // keys of their own to our listeners: what writes the user's files answers the user only
  // (what records or opens asks the user natively first).
  function byUser(e) { return !!e && e.isTrusted === true; }

  // Whether an address, taken as the page's base, names the folder the page itself is in.
  function sameFolderAsPage(href) {
    try {
      return new URL(href, location.href).href === new URL('./', location.href).href;
    } catch (e) {
      return false;
    }
  }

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
        // Watched from the start, as the wrapper is (see watchWrapper).
        if (wrapperWatch && knownWrapper === wrapper) wrapperWatch.observe(group, { childList: true });
        count = 0;
      }
      group.appendChild(n);
      count++;
    }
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
  var preparedLater = typeof WeakSet === 'function' ? new WeakSet() : null;
  // A long list's items past those laid out are kept out of its run's layout by a sheet per
  // LIST_SHARE items that names them by id; each batch takes away the next sheet and lays out
  // what it showed. Named by id, the items a sheet drops are the only ones restyled when it goes
  // (a rule by their place in the list restyles the whole list each time). The sheets pick
  // them only while their run is marked for later, so whatever makes the run ordinary shows the
  // whole list; whatever reads the page's text first shows them all (see wholeLists).
  // A share's sheet going also costs a look at every element of the page (for those it
  // restyles): a share holds an item for every LIST_SHARE_ELEMENTS elements of the page, at
  // least LIST_SHARE, so that this stays a small part of the list's layout however long the page.
  var LIST_SHARE = 100, LIST_SHARE_ELEMENTS = 250, LIST_SHARED = 'vt-list-shares';
  var listShares = typeof WeakMap === 'function' && window.CSS && typeof CSS.escape === 'function' ? new WeakMap() : null;
  var sharedGroups = [], shareWatch = null;
  function shareLists(group) {
    var sheets = [], lists = group.querySelectorAll('ol,ul');
    var size = Math.max(LIST_SHARE, Math.ceil(document.getElementsByTagName('*').length / LIST_SHARE_ELEMENTS));
    for (var l = 0; l < lists.length; l++) {
      var items = [];
      for (var k = lists[l].firstElementChild; k; k = k.nextElementSibling)
        if (k.localName === 'li') items.push(k);
      if (items.length <= LONG_LIST_ITEMS || items.some(function (li) { return !li.id; })) continue;
      for (var from = size; from < items.length; from += size) {
        var picks = [];
        for (var m = from; m < Math.min(items.length, from + size); m++)
          picks.push(GROUP_TAG + '.' + LATER_CLASS + '.' + LIST_SHARED + ' li#' + CSS.escape(items[m].id));
        var sheet = document.createElement('style');
        sheet.textContent = picks.join(',') + '{display:none}';
        sheets.push(sheet);
      }
    }
    if (!sheets.length) return sheets;
    group.classList.add(LIST_SHARED);
    sheets.forEach(function (sheet) { document.head.appendChild(sheet); });
    sharedGroups.push(group);
    // A run the view comes near is shown by the engine, laid out or not: its lists go whole
    // before it is (the engine shows a run nearer to the view than this).
    if (!shareWatch && typeof IntersectionObserver === 'function') {
      shareWatch = new IntersectionObserver(function (entries) {
        if (entries.some(function (e) { return e.isIntersecting; })) wholeLists();
      }, { rootMargin: NEAR_VIEW });
    }
    if (shareWatch) shareWatch.observe(group);
    return sheets;
  }
  function dropShares(group) {
    var sheets = listShares.get(group) || [];
    while (sheets.length) sheets.pop().remove();
    group.classList.remove(LIST_SHARED);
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
  // Lays out the next part of a run marked for later: true once the whole run is.
  function prepareLater(group) {
    var sheets = listShares && group.isConnected ? listShares.get(group) : null;
    if (listShares && group.isConnected && !sheets) listShares.set(group, sheets = shareLists(group));
    else if (sheets && sheets.length) sheets.shift().remove();
    var inside = group.lastElementChild;
    if (inside) inside.getBoundingClientRect();
    if (sheets && sheets.length) return false;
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
        var listed = left.filter(function (g) { return g.getElementsByTagName('li').length > LONG_LIST_ITEMS; });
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
      for (var k = 0; k < list.length; k++) list[k].classList.remove(LATER_CLASS);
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
            e.target.classList.remove(LATER_CLASS);
          }
        });
      }, { rootMargin: NEAR_VIEW });
    }
    groups.forEach(function (g) {
      leftForView.add(g);
      nearWatch.observe(g);
    });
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
      list[i].classList.remove(LATER_CLASS);
      i++;
    }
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
  function startsGroup(n, count) {
    return n.nodeType === 1 && (count >= GROUP_MOST || (count >= GROUP_SIZE && /^(h[1-6]|hr)$/.test(n.localName)));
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
  // A group's child nodes as an array, kept while its child list stays as it was: a patch of a
  // large page reaches thousands of top-level nodes by place (notes numbered anew, a link
  // target changed all over), and each reach through a live child list costs microseconds.
  var groupKids = typeof WeakMap === 'function' && typeof MutationObserver === 'function' ? new WeakMap() : null;
  var kidsWatch = null;
  function forgetKids(records) {
    for (var i = 0; i < records.length; i++) groupKids.delete(records[i].target);
  }
  function kidsOf(group) {
    if (!groupKids) return group.childNodes;
    var kids = groupKids.get(group);
    if (!kids) {
      if (!kidsWatch) kidsWatch = new MutationObserver(forgetKids);
      kids = Array.prototype.slice.call(group.childNodes);
      groupKids.set(group, kids);
      kidsWatch.observe(group, { childList: true });
    }
    return kids;
  }
  // The wrapper's top-level nodes by place, as they are now: the wrapper's children and its
  // groups' sizes are read once, a node is found in its run when asked for (by its place before
  // the patch that asks changes the runs).
  function topIndex(wrapper) {
    var runs = [], starts = [], grouped = [], count = 0;
    if (kidsWatch) forgetKids(kidsWatch.takeRecords());
    for (var k = wrapper.firstChild; k; k = k.nextSibling) {
      var group = isGroup(k), size = group ? kidsOf(k).length : 1;
      if (!size) continue;
      runs.push(k);
      starts.push(count);
      grouped.push(group);
      count += size;
    }
    function runAt(i) {
      var lo = 0, hi = runs.length - 1;
      while (lo < hi) {
        var mid = (lo + hi + 1) >> 1;
        if (starts[mid] <= i) lo = mid; else hi = mid - 1;
      }
      return lo;
    }
    return {
      length: count,
      at: function (i) {
        if (!(i >= 0 && i < count && i === Math.floor(i))) return undefined;
        var r = runAt(i);
        return grouped[r] ? kidsOf(runs[r])[i - starts[r]] : runs[r];
      },
      // The group holding the node at place i (null: one of the wrapper's own).
      groupAt: function (i) {
        if (!(i >= 0 && i < count)) return null;
        var r = runAt(i);
        return grouped[r] ? runs[r] : null;
      }
    };
  }
  // The nodes the running patch names, by place (null outside a patch).
  var knownNodes = null;
  // A stylesheet that came in later (a style chosen, fetched again) may pick the wrapper's
  // children. The groups then change between updates; whether anything else touched the
  // wrapper since the last update is kept for the next patch.
  document.addEventListener('load', function (e) {
    var el = e.target, wrapper = document.getElementById('wrapper');
    // While the page is parsed, its content is still coming in; the page's start settles it.
    if (!wrapper || !el || el.localName !== 'link' || document.readyState === 'loading') return;
    var clean = holdsKnownNodes(wrapper);
    settleGroups(wrapper);
    rememberWrapper(wrapper);
    if (!clean) knownHeld = false;
  }, true);

  // The live nodes [from, from + remove) replaced by the nodes html parses into (add of them), when
  // the wrapper still holds exactly the nodes the patch was made against; false, and nothing
  // changed, otherwise. The native side sends only whole pieces that parse alike alone.
  // A patch may name several ranges (patch.ranges: [from, remove, add] each, in order, apart),
  // html then holding their new nodes one range after the other.
  // A patch may also carry edits of top-level nodes it keeps (patch.edits, see resolveEdits).
  function patchWrapperContent(wrapper, html, patch) {
    if (Number(patch.generation) !== pageGeneration || !holdsKnownNodes(wrapper)) return false;
    knownNodes = topIndex(wrapper);
    try {
      return patchKnownNodes(wrapper, html, patch);
    } finally {
      knownNodes = null;
    }
  }
  function patchKnownNodes(wrapper, html, patch) {
    var edited = Array.isArray(patch.edits);
    var ranges = Array.isArray(patch.ranges) && (patch.ranges.length || edited)
      ? patch.ranges.map(function (r) { return [Number(r[0]), Number(r[1]), Number(r[2])]; })
      : [[Number(patch.from), Number(patch.remove), Number(patch.add)]];
    if (knownNodes.length !== Number(patch.total)) return false;
    var end = 0, adds = 0;
    for (var r = 0; r < ranges.length; r++) {
      var from = ranges[r][0], remove = ranges[r][1], add = ranges[r][2];
      if (!(from >= end && remove >= 0 && add >= 0 && from + remove <= knownNodes.length)) return false;
      end = from + remove;
      adds += add;
    }
    var next = [];
    if (html !== '') {
      var inert = document.implementation.createHTMLDocument('');
      if (inert.compatMode !== document.compatMode) return false;
      var parsed = inert.createElement(wrapper.localName);
      parsed.innerHTML = html;
      next = Array.prototype.slice.call(parsed.childNodes);
    }
    if (next.length !== adds) return false;
    var edits = edited ? resolveEdits(patch.edits) : [];
    if (!edits) return false;
    var readers = edited ? alikeReaders(patch) : [];
    if (!readers) return false;
    // The changes made alike in nodes far below the view wait for the frame (see farTops).
    var far = readers.length ? farTops(wrapper, readers, edits, ranges) : null, renumbered = [], farReach = [];
    for (var w = 0; w < readers.length; w++) {
      var now = [], tops = readers[w].tops;
      for (var i = 0; i < tops.length; i++) {
        if (far && far.has(tops[i])) farReach.push({ top: tops[i], laysOut: readers[w].laysOut(tops[i]) });
        else now.push(i);
      }
      var alike = readTops(readers[w], now);
      if (!alike) return false;
      renumbered = renumbered.concat(alike);
      if (now.length === tops.length && !readers[w].holds()) return false;
    }
    // Edits all over a large page (notes numbered anew) would lay out most of it before the
    // next frame: the runs far below the view that they change wait, as a loading page's
    // do, and are laid out as the view nears them.
    var reach = renumbered.length ? edits.concat(renumbered) : edits;
    // Only changes the layout depends on: a run whose changes are all attribute values (ids,
    // link targets) needs no layout now, and marked for later it would be laid out anew.
    var laying = reach.concat(farReach).filter(function (x) { return x.laysOut; });
    if (laying.length > 64) deferFarGroups(wrapper, laying);
    // What an edit only takes out of a far node (a note taken out of a long notes list) waits with
    // that node's renumbering, and goes after it, as here.
    var later = far ? edits.filter(function (x) { return removesOnly(x) && far.has(x.top); }) : [];
    if (far) deferFarChanges(readers, far, insertedNodes(edits), later);
    // The renumbering and values changed alike before the edits, which leave those alone; the edits before the
    // ranges: they name the nodes by their places before the ranges change them.
    for (var u = 0; u < renumbered.length; u++) renumbered[u].apply();
    for (var e = 0; e < edits.length; e++) if (later.indexOf(edits[e]) < 0) applyEdit(edits[e]);
    // Last range first: the ranges before keep their places. A range that ends where the next
    // one began goes before what that one left there.
    var changed = [], at = adds, nextFrom = -1, nextFirst = null;
    for (var q = ranges.length - 1; q >= 0; q--) {
      at -= ranges[q][2];
      var f = ranges[q][0], gone = ranges[q][1];
      var before = f + gone === nextFrom ? nextFirst : knownNodes.at(f + gone) || null;
      var made = applyRange(wrapper, f, gone, next.slice(at, at + ranges[q][2]), before);
      changed.push(made);
      nextFrom = f;
      nextFirst = made.length ? made[0] : before;
    }
    updatedRoots = Array.prototype.concat.apply([], changed.reverse());
    if (reach.length) {
      // In page order, each once: the kept nodes' places after the ranges' changes.
      var placed = [], shift = 0, k = 0, seen = new Set();
      var kept = reach.map(function (x) { return [x.place, x.top]; }).sort(function (a, b) { return a[0] - b[0]; });
      var newAt = 0;
      for (var g = 0; g < ranges.length; g++) {
        for (; k < kept.length && kept[k][0] < ranges[g][0]; k++) placed.push([kept[k][0] + shift, kept[k][1]]);
        newAt = ranges[g][0] + shift;
        for (var c = 0; c < changed[g].length; c++) placed.push([newAt + c, changed[g][c]]);
        shift += ranges[g][2] - ranges[g][1];
        // (a node a range took out is not the page's any more)
        for (; k < kept.length && kept[k][0] < ranges[g][0] + ranges[g][1]; k++) {}
      }
      for (; k < kept.length; k++) placed.push([kept[k][0] + shift, kept[k][1]]);
      placed.sort(function (a, b) { return a[0] - b[0]; });
      updatedRoots = [];
      placed.forEach(function (p) {
        if (!seen.has(p[1])) {
          seen.add(p[1]);
          updatedRoots.push(p[1]);
        }
      });
    }
    return true;
  }
  // The nodes a patch's edits name, each [top, kind, steps, value, first, remove, add]: from the
  // top-level node knownNodes[top], steps alternate a node's child count and the index of the
  // child taken (an element's end with its own count), so that a wrapper changed by something
  // else since is not edited blindly. Kinds: 0 text, 1 attribute values ([name, value, ...]),
  // 2 text as markup, 3 a start tag (the element's attributes become the tag's), 4 children
  // [first, first + remove) replaced by the add nodes the markup holds. Null when any does not
  // hold; nothing is changed until all do.
  function resolveEdits(list) {
    var out = [], markup = [], parsed = [];
    for (var i = 0; i < list.length; i++) {
      var e = list[i], top = knownNodes.at(Number(e[0])), kind = Number(e[1]), steps = e[2];
      if (!top || !Array.isArray(steps)) return null;
      var node = top, k = 0;
      for (; k + 1 < steps.length; k += 2) {
        if (node.childNodes.length !== Number(steps[k])) return null;
        node = node.childNodes[Number(steps[k + 1])];
        if (!node) return null;
      }
      var element = k < steps.length;
      if (element ? node.nodeType !== 1 || node.childNodes.length !== Number(steps[k]) : node.nodeType !== 3)
        return null;
      if (element !== (kind === 1 || kind === 3 || kind === 4) || !(kind >= 0 && kind <= 4)) return null;
      var x = { kind: kind, node: node, top: top, place: Number(e[0]), value: e[3], laysOut: kind !== 1 && kind !== 3 };
      if (kind === 1) {
        if (!Array.isArray(x.value) || x.value.length % 2) return null;
        for (var a = 0; a < x.value.length; a += 2) if (!node.hasAttribute(String(x.value[a]))) return null;
      } else {
        x.value = String(x.value);
      }
      if (kind === 4) {
        x.first = Number(e[4]);
        x.remove = Number(e[5]);
        x.add = Number(e[6]);
        if (!(x.first >= 0 && x.remove >= 0 && x.first + x.remove <= node.childNodes.length)) return null;
      }
      if (kind >= 2) {
        markup.push('<template>' + x.value + '</template>');
        parsed.push(x);
      }
      out.push(x);
    }
    if (markup.length) {
      var inert = document.implementation.createHTMLDocument('');
      if (inert.compatMode !== document.compatMode) return null;
      var box = inert.createElement('div');
      box.innerHTML = markup.join('');
      var made = box.children;
      if (made.length !== parsed.length || box.childNodes.length !== parsed.length) return null;
      for (var j = 0; j < parsed.length; j++) {
        var y = parsed[j], t = made[j];
        if (t.localName !== 'template') return null;
        var c = t.content.childNodes;
        if (y.kind === 2) {
          if (c.length !== 1 || c[0].nodeType !== 3) return null;
          y.value = c[0].data;
        } else if (y.kind === 3) {
          if (c.length !== 1 || c[0].nodeType !== 1 || c[0].localName !== y.node.localName ||
              c[0].namespaceURI !== y.node.namespaceURI) return null;
          y.model = c[0];
        } else {
          if (c.length !== y.add) return null;
          y.nodes = Array.prototype.slice.call(c);
        }
      }
    }
    return out;
  }
  // Notes numbered anew: [from, by, spots, check, tops], tops the top-level nodes as the first
  // one's place and the steps from each to the next. In them, every note number from `from` on
  // becomes number + by: a reference's (a.footnote) href "#fn:N", id "fnref:N" and text "N", a
  // note's (li) id "fn:N", a back-link's (a.reversefootnote) href "#fnref:N". The nodes must hold
  // `spots` such numbers whose sum, each times its place in that order, is check (modulo
  // 1000000007): the numbers the native side saw.
  // A change made alike in many nodes is read through a reader: its tops, the selector that
  // finds its elements, take(i, found) the changes of tops[i] from the elements found there
  // (null when it holds none), and holds(), once every top is read, whether they held what the
  // native side saw. The tops may be read in any order and at different times.
  function renumberingReader(r) {
    if (!Array.isArray(r) || r.length !== 5 || !Array.isArray(r[4])) return null;
    var from = Number(r[0]), by = Number(r[1]), spots = Number(r[2]), check = Number(r[3]);
    if (!(from >= 0) || !(by === Math.floor(by)) || !(spots > 0)) return null;
    var tops = listedTops(r[4]);
    if (!tops) return null;
    var number = /^[1-9][0-9]{0,8}$/, modulus = 1000000007;
    // Per top: how many numbers, their sum and their sum each times its place in the top; the
    // whole page-order sum is made of these once all are in.
    var counts = [], sums = [], placed = [];
    function take(i, found) {
      var list = [], count = 0, sum = 0, weighted = 0;
      function change(node, name, n, value) {
        list.push([node, name, value]);
        count++;
        sum = (sum + n) % modulus;
        weighted = (weighted + count * n) % modulus;
      }
      function valueChange(el, name, prefix) {
        var value = el.getAttribute(name);
        if (value === null || value.lastIndexOf(prefix, 0) !== 0) return;
        var n = value.slice(prefix.length);
        if (number.test(n) && Number(n) >= from) change(el, name, Number(n), prefix + (Number(n) + by));
      }
      for (var k = 0; k < found.length; k++) {
        var el = found[k];
        if (el.localName === 'li') {
          valueChange(el, 'id', 'fn:');
        } else {
          var role = el.getAttribute('class');
          if (role === 'footnote') {
            valueChange(el, 'href', '#fn:');
            valueChange(el, 'id', 'fnref:');
            var t = el.firstChild;
            if (t && !t.nextSibling && t.nodeType === 3 && number.test(t.data) && Number(t.data) >= from)
              change(t, null, Number(t.data), String(Number(t.data) + by));
          } else if (role === 'reversefootnote') {
            valueChange(el, 'href', '#fnref:');
          }
        }
      }
      if (!list.length) return null;
      counts[i] = count;
      sums[i] = sum;
      placed[i] = weighted;
      return list;
    }
    function holds() {
      var count = 0, sum = 0;
      for (var i = 0; i < tops.length; i++) {
        if (counts[i] === undefined) return false;
        sum = (sum + placed[i] + (count % modulus) * sums[i]) % modulus;
        count += counts[i];
      }
      return count === spots && sum === check;
    }
    // Only notes' items: a page holds many more list items of its own. The notes' list changes
    // ids and back-links' targets only (what it holds of the text is told when it is read).
    return { tops: tops, selector: 'a.footnote, a.reversefootnote, li[id^="fn:"]', take: take, holds: holds,
             laysOut: function (top) { return !(top.localName === 'div' && top.classList.contains('footnotes')); } };
  }
  // An attribute value changed alike in many nodes: [name, from, to, count, tops], tops as in
  // renumberingReader. In them every element whose attribute name is from gets to; they must
  // hold count such elements.
  function valueChangeReader(v) {
    if (!Array.isArray(v) || v.length !== 5 || !Array.isArray(v[4]) || typeof CSS !== 'object') return null;
    var name = String(v[0]), from = String(v[1]), to = String(v[2]), count = Number(v[3]);
    var tops = listedTops(v[4]);
    if (!tops) return null;
    var seen = [];
    function take(i, found) {
      var list = [];
      for (var k = 0; k < found.length; k++) if (found[k].getAttribute(name) === from) list.push([found[k], name, to]);
      if (!list.length) return null;
      seen[i] = list.length;
      return list;
    }
    function holds() {
      var total = 0;
      for (var i = 0; i < tops.length; i++) {
        if (seen[i] === undefined) return false;
        total += seen[i];
      }
      return total === count;
    }
    // The selector only narrows the search (some values it matches in any case): the values are
    // compared as they are in take.
    return { tops: tops, selector: '[' + CSS.escape(name) + '="' + CSS.escape(from) + '"]', take: take, holds: holds,
             laysOut: function () { return false; } };
  }
  // The readers of the changes made alike that a patch names; null when one is not well made.
  function alikeReaders(patch) {
    var readers = [];
    if (patch.renumber) {
      var r = renumberingReader(patch.renumber);
      if (!r) return null;
      readers.push(r);
    }
    if (Array.isArray(patch.values)) {
      for (var w = 0; w < patch.values.length; w++) {
        var v = valueChangeReader(patch.values[w]);
        if (!v) return null;
        readers.push(v);
      }
    }
    return readers;
  }
  // The reader's tops at the indices (in page order) read: one change ({top, place, apply}) per
  // top, or null when one holds none. Nothing is changed until they are applied.
  // inserted (a Set, or null): nodes an edit of the same patch put in since the tops were
  // named, left out with what they hold (the native side saw the tops without them).
  function readTops(reader, indices, inserted) {
    var tops = indices.map(function (i) { return reader.tops[i]; });
    var found = elementsOfTops(tops, reader.selector), out = [];
    for (var k = 0; k < indices.length; k++) {
      var list = reader.take(indices[k], inserted ? found[k].filter(function (el) {
        for (var n = el; n && n !== this; n = n.parentNode) if (inserted.has(n)) return false;
        return true;
      }, tops[k]) : found[k]);
      if (!list) return null;
      out.push({ top: tops[k], place: reader.tops.places[indices[k]], apply: applyRenumbering.bind(null, list),
                 laysOut: list.some(function (x) { return x[1] === null; }) });
    }
    return out;
  }
  // The top-level nodes a change names: the first one's place and the steps from each to the
  // next (their places kept as tops.places); null when they are not elements the page holds.
  function listedTops(steps) {
    var tops = [], at = 0;
    tops.places = [];
    for (var i = 0; i < steps.length; i++) {
      var step = Number(steps[i]);
      if (!(step === Math.floor(step)) || (i > 0 && !(step > 0))) return null;
      at += step;
      var top = knownNodes.at(at);
      if (!top || top.nodeType !== 1) return null;
      tops.push(top);
      tops.places.push(at);
    }
    return tops;
  }
  // The HTML elements the selector picks in each of the top-level nodes tops (themselves too),
  // in page order: one search of each node holding some of them (the wrapper or a group), not
  // one per top (thousands of them). Both lists are in page order, so each element is placed by
  // the engine's own comparison with the top it reached, without walking up through its
  // ancestors in script.
  function elementsOfTops(tops, selector) {
    var xhtml = 'http://www.w3.org/1999/xhtml', per = [], holders = [], byHolder = new Map();
    for (var i = 0; i < tops.length; i++) {
      per.push([]);
      var holder = tops[i].parentNode, mine = byHolder.get(holder);
      if (!mine) {
        byHolder.set(holder, mine = []);
        holders.push(holder);
      }
      mine.push(i);
    }
    holders.forEach(function (holder) {
      var mine = byHolder.get(holder), all = holder ? holder.querySelectorAll(selector) : [], t = 0;
      for (var k = 0; k < all.length && t < mine.length; k++) {
        var el = all[k];
        if (el.namespaceURI !== xhtml) continue;
        for (;;) {
          var top = tops[mine[t]];
          var at = top === el ? Node.DOCUMENT_POSITION_CONTAINED_BY : top.compareDocumentPosition(el);
          if (at & Node.DOCUMENT_POSITION_CONTAINED_BY) {
            per[mine[t]].push(el);
            break;
          }
          if (!(at & Node.DOCUMENT_POSITION_FOLLOWING) || ++t === mine.length) break;
        }
      }
    });
    return per;
  }
  function applyRenumbering(list) {
    for (var i = 0; i < list.length; i++) {
      var x = list[i];
      if (x[1] === null) x[0].data = x[2];
      else x[0].setAttribute(x[1], x[2]);
    }
  }
  // Changes made alike reach most of a large page: those of the top-level nodes in runs wholly
  // below the view and the screen after it wait for the frame after the update, and are then
  // read and applied a batch at a time (FAR_BATCH_MS each). They are checked with the rest once
  // all are read; a page that does not hold what the native side saw there asks for the whole
  // body (the nodes near the view are already changed). The next update, and what takes the
  // page's body, first finish them.
  var FAR_BATCH_MS = 12, farWork = null;
  // The far nodes of the readers (a Map to their groups), or null when none wait: the tops an edit
  // or a range of the patch changes stay with it.
  // A top whose edits only put new children in may still wait: its later read leaves the new
  // nodes out (a page's notes list, a new note put in, is read after the frame). So may one whose
  // edits only take children out: they are made after its later read (a note taken out).
  function farTops(wrapper, readers, edits, ranges) {
    if (!hasGroups(wrapper) || typeof Set !== 'function' || typeof Map !== 'function') return null;
    var kept = new Set(), far = new Map(), farGroup = new Map(), below = 2 * window.innerHeight, total = 0;
    var putIn = new Set(), takenOut = new Set();
    edits.forEach(function (x) {
      if (insertsOnly(x)) putIn.add(x.top);
      else if (removesOnly(x)) takenOut.add(x.top);
      else kept.add(x.top);
    });
    takenOut.forEach(function (top) { if (putIn.has(top)) kept.add(top); });
    ranges.forEach(function (r) { for (var k = r[0]; k < r[0] + r[1]; k++) kept.add(knownNodes.at(k)); });
    readers.forEach(function (reader) { total += reader.tops.length; });
    if (total <= 64) return null;
    // All places read before anything changes: one layout.
    readers.forEach(function (reader) {
      reader.tops.forEach(function (top, n) {
        var g = knownNodes.groupAt(reader.tops.places[n]);
        if (!g || kept.has(top)) return;
        var isFar = farGroup.get(g);
        if (isFar === undefined) farGroup.set(g, isFar = groupIsFar(g, below));
        if (isFar) far.set(top, g);
      });
    });
    return far.size ? far : null;
  }
  // Which runs lie wholly below the view and the screen after it, read when the update began
  // (null: not read), while the page is as its last frame laid it out: read after the update's
  // first changes (the last save's markers taken out) they would lay the page out once more
  // before its frame. The runs stand one below the other, so the first far one is found in a
  // few reads, not one per run (each read of a place costs much on a page of thousands of
  // blocks, laid out or not). A few pixels' change does not move a run across that bound.
  var farRuns = null;
  function readFarRuns(wrapper) {
    farRuns = null;
    if (!wrapper || typeof Map !== 'function') return;
    var groups = [];
    for (var k = wrapper.firstChild; k; k = k.nextSibling) if (isGroup(k)) groups.push(k);
    if (!groups.length) return;
    var below = 2 * window.innerHeight, lo = 0, hi = groups.length;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (groups[mid].getBoundingClientRect().top > below) hi = mid; else lo = mid + 1;
    }
    farRuns = new Map();
    for (var i = 0; i < groups.length; i++) farRuns.set(groups[i], i >= lo);
  }
  function groupIsFar(g, below) {
    var far = farRuns ? farRuns.get(g) : undefined;
    return far === undefined ? g.getBoundingClientRect().top > below : far;
  }
  function insertsOnly(x) { return x.kind === 4 && x.remove === 0; }
  function removesOnly(x) { return x.kind === 4 && x.add === 0 && x.remove > 0; }
  // The nodes the edits that only insert put in (a Set), null when there are none.
  function insertedNodes(edits) {
    var made = null;
    edits.forEach(function (x) {
      if (!insertsOnly(x)) return;
      made = made || new Set();
      x.nodes.forEach(function (n) { made.add(n); });
    });
    return made;
  }
  // The far tops' changes put off until after the frame, in runs of one reader's tops in one group.
  // later: edits of far tops made once all is read.
  function deferFarChanges(readers, far, inserted, later) {
    var units = [];
    readers.forEach(function (reader) {
      var unit = null;
      for (var i = 0; i < reader.tops.length; i++) {
        var top = reader.tops[i];
        // (its group, as the far tops were read: a node's parent costs much more to ask for)
        var holder = far.get(top);
        if (!holder) continue;
        if (!unit || unit.holder !== holder) units.push(unit = { reader: reader, holder: holder, indices: [] });
        unit.indices.push(i);
      }
    });
    var work = farWork = { readers: readers, units: units, next: 0, inserted: inserted, later: later };
    var channel = typeof MessageChannel === 'function' ? new MessageChannel() : null;
    function step() {
      if (farWork !== work) return;
      var t0 = performance.now();
      if (runFarWork(FAR_BATCH_MS, true)) next();
      measured('vt-far-changes', t0);
    }
    function next() {
      if (channel) channel.port2.postMessage(0);
      else setTimeout(step, 0);
    }
    if (channel) channel.port1.onmessage = step;
    // After the frame that shows the update (a view that draws none goes on within a second).
    afterFrame(function () {
      if (horizontalDue) horizontalDue();
      step();
    }, 1000);
  }
  // The far work taken on, for at most budget ms (0: to its end): whether some is left. A page
  // found not to hold what the native side saw is no longer taken as the nodes the last update
  // left, and, when ask, asks the window for the whole body.
  function runFarWork(budget, ask) {
    var work = farWork, t0 = performance.now();
    while (work.next < work.units.length) {
      var unit = work.units[work.next++], got = readTops(unit.reader, unit.indices, work.inserted);
      if (!got) return endFarWork(false, ask);
      for (var u = 0; u < got.length; u++) got[u].apply();
      if (budget && performance.now() - t0 > budget && work.next < work.units.length) return true;
    }
    var held = work.readers.every(function (reader) { return reader.holds(); });
    if (held) work.later.forEach(applyEdit);
    return endFarWork(held, ask);
  }
  function endFarWork(held, ask) {
    farWork.held = held;
    farWork = null;
    if (!held) {
      knownHeld = false;
      if (ask) cocoa('previewNeedsWholeBody', pageGeneration);
    }
    return false;
  }
  // The far work done now; whether the page holds what the last update meant it to.
  function finishFarWork(ask) {
    var work = farWork;
    if (!work) return true;
    runFarWork(0, ask);
    return work.held;
  }
  // The groups holding edited nodes that lie wholly below the view and the screen after it,
  // marked to be laid out as the view nears them.
  function deferFarGroups(wrapper, edits) {
    if (!hasGroups(wrapper) || typeof Set !== 'function') return;
    var style = document.getElementById('vt-group-style');
    if (!style) return;
    rememberGroupSizes(style);
    if (style.textContent.indexOf(LATER_CLASS) < 0)
      style.textContent += GROUP_TAG + '.' + LATER_CLASS + '{content-visibility:auto;contain-intrinsic-size:auto 3000px}';
    var groups = new Set(), far = [], below = 2 * window.innerHeight;
    // All places read before any group changes: one layout, not one per group.
    for (var i = 0; i < edits.length; i++) {
      var g = edits[i].top.parentNode;
      if (!isGroup(g) || groups.has(g)) continue;
      groups.add(g);
      if (!g.classList.contains(LATER_CLASS) && groupIsFar(g, below)) far.push(g);
    }
    far.forEach(function (f) { f.classList.add(LATER_CLASS); });
    leaveForView(far);
  }
  function applyEdit(x) {
    var node = x.node;
    if (x.kind === 0 || x.kind === 2) {
      if (node.data !== x.value) node.data = x.value;
    } else if (x.kind === 1) {
      for (var i = 0; i < x.value.length; i += 2)
        if (node.getAttribute(x.value[i]) !== String(x.value[i + 1])) node.setAttribute(x.value[i], String(x.value[i + 1]));
    } else if (x.kind === 3) {
      var a = node.attributes, b = x.model.attributes, same = a.length === b.length;
      for (var k = 0; same && k < a.length; k++)
        if (a[k].name !== b[k].name || a[k].namespaceURI !== b[k].namespaceURI) same = false;
      if (same) {
        for (var v = 0; v < a.length; v++) if (a[v].value !== b[v].value) a[v].value = b[v].value;
      } else {
        var copies = Array.prototype.map.call(b, function (attr) { return document.importNode(attr, false); });
        while (a.length) node.removeAttributeNode(a[0]);
        copies.forEach(function (attr) { node.setAttributeNode(attr); });
      }
    } else {
      var kids = node.childNodes, before = kids[x.first + x.remove] || null;
      var gone = Array.prototype.slice.call(kids, x.first, x.first + x.remove);
      gone.forEach(function (g) { node.removeChild(g); });
      var fragment = document.createDocumentFragment();
      x.nodes.forEach(function (n) { fragment.appendChild(document.adoptNode(n)); });
      node.insertBefore(fragment, before);
    }
  }
  // The live nodes [from, from + remove) made into the nodes added (of the inert document), those
  // put in before `before` (else after the node ahead of the run, else at the wrapper's end);
  // answers the top-level nodes now in their place.
  function applyRange(wrapper, from, remove, added, before) {
    var k;
    if (added.length && remove === added.length) {
      // The usual save: the changed nodes pair up with the old ones and are updated in place,
      // so that only their text changes and the page lays out little more than that text.
      var olds = [], now = [];
      for (k = 0; k < added.length; k++) olds.push(knownNodes.at(from + k));
      for (k = 0; k < added.length; k++) now.push(morphNode(olds[k].parentNode, olds[k], added[k]));
      return now;
    }
    var after = from > 0 ? knownNodes.at(from - 1) : null, gone = [];
    for (k = from; k < from + remove; k++) gone.push(knownNodes.at(k));
    gone.forEach(function (g) { g.parentNode.removeChild(g); });
    if (added.length) {
      var fragment = document.createDocumentFragment();
      for (var a = 0; a < added.length; a++) fragment.appendChild(document.adoptNode(added[a]));
      insertTop(wrapper, fragment, before, after);
    }
    return added;
  }

  // The top-level nodes the running update put in or changed when it was a patch (null: the
  // whole content may have changed). The update hooks look for new diagrams there only: the
  // rest of the page was looked at when it came in.
  var updatedRoots = null, mermaidMissed = false, mermaidInitialized = { renderer: null, settings: '' };
  function eachNew(selector, fn) {
    if (!updatedRoots) {
      Array.prototype.forEach.call(document.querySelectorAll(selector), fn);
      return;
    }
    updatedRoots.forEach(function (root) {
      if (root.nodeType !== 1) return;
      if (root.matches(selector)) fn(root);
      Array.prototype.forEach.call(root.querySelectorAll(selector), fn);
    });
  }

  // The roots of two patches of one update, each once, those the later one took out left out.
  function joinedRoots(later, earlier) {
    var out = (later || []).slice(), seen = new Set(out);
    (earlier || []).forEach(function (root) {
      if (!seen.has(root) && root.isConnected) {
        seen.add(root);
        out.push(root);
      }
    });
    return out;
  }

  // Elements whose live state (typed values, checkedness, selection, playback, template content)
  // a new node would not carry over as its markup says: changed, they are replaced whole.
  var replacedWhole = /^(input|textarea|select|option|optgroup|button|keygen|output|video|audio|iframe|object|embed|canvas|script|style|template|noscript|frame|frameset)$/;

  // Same kind of node, and for elements the same name, namespace and attribute names in the
  // same order, so that updating values in place gives what the new node would serialize to.
  function sameShape(live, next) {
    if (live.nodeType !== next.nodeType) return false;
    if (live.nodeType === 3 || live.nodeType === 8) return true;
    if (live.nodeType !== 1 || live.namespaceURI !== next.namespaceURI ||
        live.localName !== next.localName || live.prefix !== next.prefix) return false;
    if (replacedWhole.test(live.localName) && live.namespaceURI === 'http://www.w3.org/1999/xhtml')
      return false;
    var a = live.attributes, b = next.attributes;
    if (a.length !== b.length) return false;
    for (var i = 0; i < a.length; i++)
      if (a[i].name !== b[i].name || a[i].namespaceURI !== b[i].namespaceURI) return false;
    return true;
  }

  // live (a child of parent) made equal to next, a node of the inert document: text, comment
  // data and attribute values are changed where they differ, children pairwise; a node of
  // another shape, or an element whose children differ in number, takes next's nodes instead.
  // Afterwards the node in live's place (live, or next) serializes as next does; it is returned.
  function morphNode(parent, live, next) {
    if (!sameShape(live, next)) {
      // An unchanged control keeps what the user typed (a template's content is not compared).
      if (live.nodeType === 1 && live.localName !== 'template' && live.isEqualNode(next)) return live;
      parent.replaceChild(document.adoptNode(next), live);
      return next;
    }
    if (live.nodeType !== 1) {
      if (live.data !== next.data) live.data = next.data;
      return live;
    }
    var a = live.attributes, b = next.attributes;
    for (var i = 0; i < a.length; i++) if (a[i].value !== b[i].value) a[i].value = b[i].value;
    var liveKids = live.childNodes, nextKids = next.childNodes;
    if (liveKids.length !== nextKids.length) {
      while (live.firstChild) live.removeChild(live.firstChild);
      var fragment = document.createDocumentFragment();
      while (next.firstChild) fragment.appendChild(document.adoptNode(next.firstChild));
      live.appendChild(fragment);
      return live;
    }
    var l = Array.prototype.slice.call(liveKids), n = Array.prototype.slice.call(nextKids);
    for (var j = 0; j < l.length; j++) morphNode(live, l[j], n[j]);
    return live;
  }

  // Whether the page holds a base element with an address (one of the document's own): looked
  // up once, since a search of a large page costs milliseconds at every save, and again after
  // an update that brings one.
  var pageBase;
  function pageHoldsBase() {
    if (pageBase === undefined) pageBase = !!document.querySelector('base[href]');
    return pageBase;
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
    return box.innerHTML;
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
        runHooks('update');
        return true;
      },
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
        measured('vt-update-anchor', t0);
        var t1 = performance.now();
        var html = decodeSafely(String(update.source || ''));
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
          if (!Vantry.main.holdHooks) runHooks('update');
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
        var href = /^https?:/i.test(value) ? value : value.split('/').map(encodeURIComponent).join('/');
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
    if (!headingStale && headingList && headingAdds.length > HEADING_ADDS_MOST && !appendHeadings(wrapper))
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

  // ---- Links, headings, backlinks, link checks and task checkboxes ----
  function headingIdFor(node) {
    for (var el = node && node.nodeType === 1 ? node : node && node.parentElement; el;
         el = el.parentElement) {
      if (/^h[1-6]$/i.test(el.tagName || '')) return el.id || '';
    }
    return '';
  }
  var contextHeading = '';
  document.addEventListener('contextmenu', function (e) {
    contextHeading = headingIdFor(e.target);
  }, true);

  function jumpTo(id) {
    if (!id) return false;
    var target = document.getElementById(id) || document.getElementsByName(id)[0];
    if (!target || !target.scrollIntoView) return false;
    target.scrollIntoView({ block: 'start' });
    return true;
  }

  Vantry.document.contextMenuHeadingId = function () { return contextHeading; };
  Vantry.document.jumpToHeading = function (id) { return jumpTo(String(id || '')); };
  Vantry.document.showBacklinks = function (records) {
    var list = Array.isArray(records) ? records : parseJSON(records, []);
    Vantry.document.backlinks = list;
    var box = document.getElementById('vt-backlinks');
    if (!box && document.body) {
      box = document.createElement('aside');
      box.id = 'vt-backlinks';
      box.className = 'vt-sidebar vt-backlinks';
      document.body.appendChild(box);
    }
    if (!box) return;
    box.textContent = '';
    var title = document.createElement('h4');
    title.textContent = 'Backlinks';
    box.appendChild(title);
    var ul = document.createElement('ul');
    list.forEach(function (r) {
      var li = document.createElement('li');
      var a = document.createElement('a');
      // The file that links here, by its name; the link's own words (often this file's
      // name) as its tip.
      var file = String(r.file || '');
      a.textContent = file.split('/').pop().replace(/\.[^.\/]+$/, '') || String(r.linkText || '');
      if (r.linkText) a.title = String(r.linkText);
      a.setAttribute('href', String(r.file || '').split('/').map(encodeURIComponent).join('/'));
      li.appendChild(a);
      ul.appendChild(li);
    });
    box.appendChild(ul);
    box.style.display = list.length ? '' : 'none';
  };
  Vantry.document.checkAndHideEmptySidebar = function () {
    var box = document.getElementById('vt-backlinks');
    if (box && !(Vantry.document.backlinks || []).length) box.style.display = 'none';
  };
  Vantry.util.store = function (key, value) {
    var values = {};
    values[String(key)] = value;
    if (key === 'backlinks' && value === null) Vantry.document.backlinks = [];
    return Vantry.storage.set(values);
  };
  Vantry.url = Vantry.url || {};
  Vantry.url.results = [];
  Vantry.url.finishValidation = function (json) {
    var record = parseJSON(json, null);
    if (!record) return false;
    Vantry.url.results.push(record);
    var links = document.querySelectorAll('#wrapper a[href]');
    for (var i = 0; i < links.length; i++) {
      if (links[i].href !== record.url && links[i].getAttribute('href') !== record.url) continue;
      var bad = !(record.status >= 200 && record.status < 400);
      links[i].classList.toggle('vt-invalid-link', bad);
      links[i].classList.toggle('vt-valid-link', !bad);
      links[i].setAttribute('data-vt-link-status', String(record.status));
    }
    if (Vantry.url.noteAnswer) Vantry.url.noteAnswer(record);
    return true;
  };

  function taskBoxes(file) {
    var boxes = document.querySelectorAll('input[data-vt-task-index]');
    return Array.prototype.filter.call(boxes, function (b) {
      return b.getAttribute('data-vt-task-file') === file;
    });
  }
  function listItemOf(box) {
    for (var el = box.parentElement; el; el = el.parentElement) if (el.tagName === 'LI') return el;
    return null;
  }
  Vantry.document.applyTaskCheckboxEdit = function (file, index, checked, descendants) {
    var boxes = taskBoxes(String(file));
    var box = null;
    for (var i = 0; i < boxes.length; i++) {
      if (Number(boxes[i].getAttribute('data-vt-task-index')) === Number(index)) box = boxes[i];
    }
    if (!box) return false;
    box.checked = !!checked;
    if (descendants) {
      var item = listItemOf(box);
      if (item) {
        var inner = item.querySelectorAll('input[data-vt-task-index]');
        for (var j = 0; j < inner.length; j++) inner[j].checked = !!checked;
      }
    }
    return true;
  };
  document.addEventListener('click', function (e) {
    var box = e.target;
    if (box && box.matches && box.matches('input[type="checkbox"][data-vt-task-index]')) {
      var wanted = box.checked;
      // Only the user's own click writes the file; a click sent by a script changes nothing.
      if (!byUser(e)) {
        e.preventDefault();
        return;
      }
      cocoa('toggleTaskCheckbox', Number(box.getAttribute('data-vt-task-index')), wanted,
        box.getAttribute('data-vt-task-file') || '', box.getAttribute('data-vt-task-text')).then(
        function (accepted) { if (accepted !== true) box.checked = !wanted; });
      return;
    }
    // In-page jumps scroll here; the native side leaves them to the page.
    var link = e.target && e.target.closest ? e.target.closest('a[href^="#"]') : null;
    if (link && !e.defaultPrevented) {
      var id = decodeSafely(link.getAttribute('href').slice(1));
      if (jumpTo(id)) e.preventDefault();
    }
  });
  // A wiki link whose file is missing: the user's click offers to create the file (the native
  // side asks first, and only inside the document's folder).
  document.addEventListener('click', function (e) {
    var missing = e.target && e.target.closest ? e.target.closest('span.vtmissingfile') : null;
    if (!missing || !byUser(e)) return;
    var name = missing.getAttribute('data-original-filename');
    if (!name) return;
    e.preventDefault();
    cocoa('createNewFile', name);
  });
  // The page asks the document for statistics: a selection's counts while the reader has one
  // (the status bar and the statistics show them until the selection goes), and the counts of
  // the CriticMarkup views (original, edited) of a page that has changes marked.
  (function () {
    var selectionShown = false, queued = false, countedCritic = null;
    function selectionStatistics() {
      queued = false;
      var sel = window.getSelection ? window.getSelection() : null;
      var root = document.getElementById('wrapper');
      var text = '';
      if (sel && sel.rangeCount && !sel.isCollapsed && root && root.contains(sel.getRangeAt(0).commonAncestorContainer))
        text = String(sel);
      if (text.trim()) {
        selectionShown = true;
        cocoa('setStatistics', text);
      } else if (selectionShown) {
        selectionShown = false;
        cocoa('restoreStatistics');
      }
    }
    document.addEventListener('selectionchange', function () {
      if (queued) return;
      queued = true;
      setTimeout(selectionStatistics, 150);
    });
    function criticStatistics() {
      var root = document.getElementById('wrapper');
      if (!root || !root.querySelector('ins.crit, del.crit')) return;
      var html = root.innerHTML;
      if (html === countedCritic) return;
      countedCritic = html;
      cocoa('updatecounter', html, 'original');
      cocoa('updatecounter', html, 'edited');
      // The view as shown stays the one the displays report.
      cocoa('updatecounter', html, 'default');
    }
    Vantry.hooks.register('update', criticStatistics);
    onLoad(criticStatistics);
  })();
  // A heading a link asked for: jumped to at once; the native side jumps again (and clears
  // it) once the load has finished and the scroll position is restored.
  onLoad(function () {
    cocoa('getPendingDeepLinkHeadingId').then(function (id) {
      if (typeof id === 'string' && id) jumpTo(id);
    });
  });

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

  // ---- Print page and paginated PDF ----
  (function () {
    var P = Vantry.print;
    // The print page's parts as the native side assembles them.
    // The head as another page or a file takes it: without this view's policy and address
    // notes, which name this view's own address and the document's folder (a view that loads
    // the copy sets a policy of its own).
    function withoutViewNotes(root) {
      root.querySelectorAll('meta[http-equiv], meta[name^="vantry-"]').forEach(function (m) {
        var equiv = String(m.getAttribute('http-equiv') || '').toLowerCase();
        if (m.hasAttribute('http-equiv') && equiv !== 'content-security-policy' &&
          equiv !== 'x-dns-prefetch-control') return;
        if (m.parentNode) m.parentNode.removeChild(m);
      });
      return root;
    }
    Vantry.document.withoutViewNotes = withoutViewNotes;
    // This view's own addresses made the page's own paths, so a copy loaded in another view
    // reaches the same files under that view's address (and its policy).
    function withOwnPaths(root) {
      root.querySelectorAll('[src], [href]').forEach(function (el) {
        ['src', 'href'].forEach(function (name) {
          var value = el.getAttribute(name);
          if (!value || !/^vantry-page:\/\/[^\/]*\//i.test(value)) return;
          el.setAttribute(name, value.replace(/^vantry-page:\/\/[^\/]*/i, ''));
        });
      });
      root.querySelectorAll('style').forEach(function (style) {
        var text = style.textContent;
        if (/vantry-page:\/\//i.test(text)) style.textContent = text.replace(/vantry-page:\/\/[^\/'")\s]*\//gi, '/');
      });
      return root;
    }
    // A style element's copy with the rules its sheet holds now: a script (MathJax) adds its
    // rules through the CSSOM, which the element's text never shows.
    function styleWithRules(original, copy) {
      var sheet = original.sheet, rules;
      try { rules = sheet && sheet.cssRules; } catch (e) { return copy; }
      if (!rules) return copy;
      var text = [];
      for (var i = 0; i < rules.length; i++) text.push(rules[i].cssText);
      copy.textContent = text.join('\n');
      // A MathJax in the page that gets the copy finds its own sheet by that id and would
      // write over the rules of glyphs it did not typeset itself.
      if (/^MJX-/.test(copy.id || '')) copy.removeAttribute('id');
      return copy;
    }
    // The rules MathJax gave the page's typeset maths (its glyphs, through the CSSOM), as text.
    Vantry.document.mathJaxRules = function () {
      var out = [];
      document.querySelectorAll('style[id^="MJX-"]').forEach(function (style) {
        try {
          var rules = style.sheet.cssRules;
          for (var i = 0; i < rules.length; i++) out.push(rules[i].cssText);
        } catch (e) {}
      });
      return out.join('\n');
    };
    Vantry.document.getHead = function () {
      if (!document.head) return '<head></head>';
      var head = document.head.cloneNode(true);
      var originals = document.head.querySelectorAll('style'), copies = head.querySelectorAll('style');
      for (var i = 0; i < originals.length && i < copies.length; i++) styleWithRules(originals[i], copies[i]);
      // Stylesheets the page's parser put into the body (the syntax colours among them) style
      // the copy too.
      if (document.body) {
        document.body.querySelectorAll('link[rel~="stylesheet"], style').forEach(function (el) {
          if (el.closest('#wrapper')) return;
          var copy = el.cloneNode(true);
          head.appendChild(el.tagName === 'STYLE' ? styleWithRules(el, copy) : copy);
        });
      }
      return withOwnPaths(withoutViewNotes(head)).outerHTML;
    };
    // The content as it should print: the wrapper's HTML with the export-only state applied
    // (callouts open, page controls left out).
    Vantry.document.getHTMLForPDFExport = function () {
      finishFarWork(true);
      var wrapper = document.getElementById('wrapper');
      if (!wrapper) return document.body ? document.body.innerHTML : '';
      var copy = wrapper.cloneNode(true);
      unwrapGroupsIn(copy);
      copy.querySelectorAll('#vt-tip, #vtdbuttons, #criticnav, .vt-progress, script[data-vt-page-only], ' +
        'button.diagram-zoom-btn')
        .forEach(function (el) { if (el.parentNode) el.parentNode.removeChild(el); });
      return withOwnPaths(copy).innerHTML;
    };
    Vantry.toc = Vantry.toc || {};
    // A table of contents of the page's headings, as a nested list of links.
    Vantry.toc.fetchHTML = function () {
      var heads = document.querySelectorAll('#wrapper h1[id], #wrapper h2[id], #wrapper h3[id], ' +
        '#wrapper h4[id], #wrapper h5[id], #wrapper h6[id]');
      if (!heads.length) return '';
      var html = '<div id="generated-toc-clone"><ul>', depth = 1, first = true;
      var base = Number(heads[0].tagName.charAt(1));
      for (var i = 0; i < heads.length; i++) {
        var level = Math.max(1, Number(heads[i].tagName.charAt(1)) - base + 1);
        if (!first) {
          if (level > depth) { while (depth < level) { html += '<ul>'; depth++; } }
          else { html += '</li>'; while (depth > level) { html += '</ul></li>'; depth--; } }
        }
        first = false;
        var a = document.createElement('a');
        a.setAttribute('href', '#' + heads[i].id);
        a.textContent = (heads[i].textContent || '').trim();
        html += '<li>' + a.outerHTML;
      }
      html += '</li>';
      while (depth > 1) { html += '</ul></li>'; depth--; }
      return html + '</ul></div>';
    };
    Vantry.callouts = Vantry.callouts || {};
    Vantry.callouts.expandAll = function () {
      var n = 0;
      document.querySelectorAll('[data-callout-fold]').forEach(function (el) {
        el.classList.remove('is-collapsed');
        if (el.getAttribute('data-callout-fold') === '-') el.setAttribute('data-callout-fold', '+');
        var content = el.querySelector('.callout-content');
        if (content) content.style.display = '';
        n++;
      });
      return n;
    };

    P.info = P.info || {};
    P.linkPositions = [];
    // `quiet`: an export lays the page out for print without asking the app to print it.
    // What a printed or exported page shows: every word of the document, none of the window's
    // own overlays. Closed disclosure blocks print open (put back closed when printing ends),
    // long code lines wrap instead of running off the sheet, a heading stays with what follows.
    var printWholeCSS =
      'body.vtprinting :is(#vt-status-note,#vt-banner,#vt-find-bar,#vt-tip,#vt-help-hud,#vt-toc-filter,' +
      '#vt-selection-count,#vt-header-link,#vt-footnote-popover,#vt-deck-controls,#vt-teleprompter-controls,' +
      '.diagram-zoom-btn){display:none!important}' +
      '@media print{:is(#vt-status-note,#vt-banner,#vt-find-bar,#vt-tip,#vt-help-hud,#vt-toc-filter,' +
      '.diagram-zoom-btn)' +
      '{display:none!important}}' +
      'body.vtprinting #wrapper pre,body.vtprinting #wrapper pre code{white-space:pre-wrap!important;' +
      'overflow-wrap:anywhere!important;word-break:break-word!important}' +
      'body.vtprinting #wrapper :is(h1,h2,h3,h4,h5,h6){break-after:avoid;page-break-after:avoid}';
    P.openedDetails = [];
    P.closeOpenedDetails = function () {
      var opened = P.openedDetails;
      P.openedDetails = [];
      opened.forEach(function (d) { d.removeAttribute('open'); });
      return opened.length;
    };
    P.preparePrintOperation = function (on, critic, quiet) {
      if (!document.body) return false;
      styleOnce('vt-print-whole-css', printWholeCSS);
      document.body.classList.toggle('vtprinting', !!on);
      P.restoreHeld();
      P.closeOpenedDetails();
      if (on) {
        document.querySelectorAll('details:not([open])').forEach(function (d) {
          d.setAttribute('open', '');
          P.openedDetails.push(d);
        });
      }
      if (on && (critic === 'original' || critic === 'edited')) {
        var selector = critic === 'original' ? 'ins.crit, ins, span.criticcomment' :
          'del.crit, del, span.criticcomment';
        document.querySelectorAll(selector).forEach(function (el) {
          if (!el.parentNode || el.closest('.diff-marker')) return;
          var mark = document.createComment('vt-held');
          el.parentNode.replaceChild(mark, el);
          P.held.push([mark, el]);
        });
      }
      if (!quiet) cocoa('printPrepared');
      return true;
    };
    P.resetPagination = function () { P.clearPdfPackedPages(); P.linkPositions = []; return true; };
    // Continuous PDF: the page laid out as one sheet `width` CSS pixels wide (a base font size in
    // points when given); answers the content's height there in CSS pixels.
    function continuousStyle() {
      var style = document.getElementById('vt-continuous-pdf');
      if (!style) {
        style = document.createElement('style');
        style.id = 'vt-continuous-pdf';
        (document.head || document.documentElement).appendChild(style);
      }
      return style;
    }
    P.prepareForContinuousPDFOperation = function (width, fontSize) {
      if (!document.body) return 0;
      var w = Math.max(1, Math.floor(Number(width) || 800));
      // A margin of half an inch on each side, so no line starts at the sheet's edge.
      var css = 'html,body{width:' + w + 'px !important;min-width:0 !important;height:auto !important;' +
        'overflow:visible !important}body{box-sizing:border-box;padding-left:48px !important;' +
        'padding-right:48px !important}#wrapper{box-sizing:border-box;max-width:' + Math.max(1, w - 96) + 'px}';
      if (fontSize) css += 'body{font-size:' + Number(fontSize) + 'pt !important}';
      continuousStyle().textContent = css;
      continuousStyle().setAttribute('data-base', css);
      document.body.classList.add('vtcontinuouspdf');
      return Math.ceil(document.documentElement.scrollHeight || 0);
    };
    // The sheet's size for printing, so no page rule of the style can split it.
    P.setContinuousPDFPageSize = function (width, height) {
      var style = continuousStyle();
      style.textContent = (style.getAttribute('data-base') || '') + '@page{size:' + Math.max(1, width) + 'px ' +
        Math.max(1, height) + 'px;margin:0}';
      return 'page-size-set';
    };
    P.clearChromeForContinuousPDF = function () {
      var wrapper = document.getElementById('wrapper');
      if (wrapper) {
        wrapper.classList.remove('sidebar', 'sidebar-visible');
        wrapper.style.marginRight = '';
      }
      if (document.body) document.body.classList.remove('vtshowcomments');
      var sidebar = document.getElementById('sidebar');
      if (sidebar) {
        sidebar.classList.remove('visible');
        sidebar.style.display = 'none';
      }
      return 'chrome-cleared';
    };
    P.measureContinuousPDFHeight = function () {
      function h(el) { return el ? Math.ceil(el.scrollHeight || 0) : 0; }
      return String(Math.max(h(document.getElementById('wrapper')), h(document.body || document.documentElement),
        h(document.documentElement)));
    };
    P.endContinuousPDFOperation = function () {
      var style = document.getElementById('vt-continuous-pdf');
      if (style) style.parentNode.removeChild(style);
      if (document.body) {
        document.body.classList.remove('vtcontinuouspdf');
        document.body.classList.remove('vtprinting');
      }
      P.restoreHeld();
      P.closeOpenedDetails();
      return true;
    };
    P.refreshHeaderFooterFontPreferences = function () { return true; };
    P.init = function () { P.info = P.info || {}; return true; };
    // Header and footer variables: %page (with the offset), %total, %title, %filename,
    // %basename, %path, %date, %time; "%%" is a percent sign.
    P.processVariables = function (text) {
      var info = P.info || {};
      var page = (Number(info.currentPage) || 1) + (Number(info.offset) || 0);
      var now = new Date();
      var values = {
        page: String(page), total: String(Number(info.pageCount) || Number(info.lockedPageCount) || 1),
        pages: String(Number(info.pageCount) || Number(info.lockedPageCount) || 1),
        title: String(info.title || ''), filename: String(info.filename || ''),
        basename: String(info.basename || ''), path: String(info.path || ''),
        date: now.toLocaleDateString(), time: now.toLocaleTimeString([], { hour: 'numeric', minute: '2-digit' })
      };
      return String(text == null ? '' : text).replace(/%(%|[a-z]+)/gi, function (all, name) {
        if (name === '%') return '%';
        var key = name.toLowerCase();
        return Object.prototype.hasOwnProperty.call(values, key) ? values[key] : all;
      });
    };

    function progress(kind, a, b) {
      try {
        document.dispatchEvent(new CustomEvent('vantrypdfprogress',
          { detail: JSON.stringify([String(kind), Number(a) || 0, Number(b) || 0]) }));
      } catch (e) {}
    }
    P.abortPaginateJob = function () { P._paginateJob = null; P._imagePaginationActive = false; return true; };

    // Media rules as print shows them: 'print' keeps the print rules and drops the screen
    // ones, 'screen' the other way round; the hidden view then lays out as the PDF prints.
    function rewriteMedia(text, keep) {
      var drop = keep === 'print' ? 'screen' : 'print';
      return String(text).split(',').map(function (q) {
        var t = q.trim();
        if (new RegExp('(^|\\s)' + drop + '(\\s|$)', 'i').test(t)) return 'not all';
        return t.replace(new RegExp('(^|\\s)' + keep + '(?=\\s|$)', 'i'), '$1all');
      }).join(', ');
    }
    P.applyPdfMedia = function (keep) {
      var changed = 0;
      function walk(rules) {
        if (!rules) return;
        for (var i = 0; i < rules.length; i++) {
          var r = rules[i];
          if (typeof CSSMediaRule !== 'undefined' && r instanceof CSSMediaRule) {
            var next = rewriteMedia(r.media.mediaText, keep);
            if (next !== r.media.mediaText) { r.media.mediaText = next; changed++; }
          }
          if (r.cssRules) walk(r.cssRules);
        }
      }
      for (var s = 0; s < document.styleSheets.length; s++) {
        var sheet = document.styleSheets[s];
        try {
          if (sheet.media && sheet.media.mediaText) {
            var text = rewriteMedia(sheet.media.mediaText, keep);
            if (text !== sheet.media.mediaText) { sheet.media.mediaText = text; changed++; }
          }
          walk(sheet.cssRules);
        } catch (e) {}
      }
      return changed;
    };
    P.pendingImageCount = function () {
      var n = 0;
      document.querySelectorAll('img').forEach(function (img) {
        if (!img.complete) n++;
      });
      return n;
    };
    // ---- Pictures an export may not carry ----
    // The addresses of every picture the page shows from a file, each once: <img> (and its
    // <picture>), image buttons, video posters, SVG references (<image>, <use>, <feImage> ...)
    // and CSS url() in any computed rule (pseudo-elements too). The native side judges them by
    // the export rule and hands back those that stay out (withholdPictures).
    var PICTURE_PROPS = ['background-image', 'list-style-image', 'border-image-source', 'mask-image',
      '-webkit-mask-image', 'content', 'shape-outside'];
    function fileAddress(value, base) {
      if (!value) return '';
      var url;
      try { url = new URL(String(value), base || document.baseURI); } catch (e) { return ''; }
      var scheme = url.protocol.replace(':', '').toLowerCase();
      if (scheme === 'data' || scheme === 'blob' || scheme === 'http' || scheme === 'https' ||
          scheme === 'about' || scheme === 'javascript') return '';
      url.hash = '';
      return url.href;
    }
    function cssAddresses(text) {
      var out = [], re = /url\(\s*(?:"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'|([^)\s]*))\s*\)/g, m;
      while ((m = re.exec(String(text || '')))) {
        var raw = m[1] != null ? m[1] : m[2] != null ? m[2] : m[3];
        var a = fileAddress(String(raw).replace(/\\(.)/g, '$1'));
        if (a) out.push(a);
      }
      return out;
    }
    function svgHref(el) {
      return el.getAttribute('href') || el.getAttributeNS('http://www.w3.org/1999/xlink', 'href') || '';
    }
    function pageUsesCSSPictures() {
      if (document.querySelector('[style*="url("]')) return true;
      for (var s = 0; s < document.styleSheets.length; s++) {
        try {
          var rules = document.styleSheets[s].cssRules;
          for (var i = 0; i < rules.length; i++) if (rules[i].cssText.indexOf('url(') >= 0) return true;
        } catch (e) { return true; }  // a sheet that cannot be read may hold any rule
      }
      return false;
    }
    function eachPictureUse(visit) {
      document.querySelectorAll('img, input[type="image" i]').forEach(function (el) {
        var a = fileAddress(el.currentSrc || el.getAttribute('src'));
        if (a) visit(a, { kind: 'element', el: el.closest('picture') || el });
      });
      document.querySelectorAll('video[poster]').forEach(function (el) {
        var a = fileAddress(el.getAttribute('poster'));
        if (a) visit(a, { kind: 'attribute', el: el, name: 'poster' });
      });
      document.querySelectorAll('svg [href], svg [*|href]').forEach(function (el) {
        var v = svgHref(el);
        if (!v || v.charAt(0) === '#') return;
        var a = fileAddress(v, el.baseURI);
        if (a) visit(a, { kind: 'svg', el: el });
      });
      if (!pageUsesCSSPictures()) return;
      var all = document.body ? document.body.getElementsByTagName('*') : [];
      for (var i = 0; i < all.length; i++) {
        var el = all[i];
        [null, '::before', '::after', '::marker'].forEach(function (pseudo) {
          var cs = getComputedStyle(el, pseudo);
          PICTURE_PROPS.forEach(function (prop) {
            var v = cs.getPropertyValue(prop);
            if (!v || v.indexOf('url(') < 0) return;
            cssAddresses(v).forEach(function (a) { visit(a, { kind: 'css', el: el, pseudo: pseudo, prop: prop }); });
          });
        });
      }
    }
    P.localPictureAddresses = function () {
      var seen = {}, list = [];
      eachPictureUse(function (a) { if (!seen[a]) { seen[a] = true; list.push(a); } });
      return JSON.stringify(list);
    };
    var withheld = [];
    // Each use of a refused address goes: a picture becomes its description, an SVG reference
    // and a CSS picture are dropped. Answers how many uses went; restoreWithheldPictures puts
    // them back (the continuous PDF prints the preview itself).
    P.withholdPictures = function (json) {
      var refused = {};
      try { JSON.parse(String(json || '[]')).forEach(function (a) { refused[a] = true; }); } catch (e) { return 0; }
      var uses = [];
      eachPictureUse(function (a, use) { if (refused[a]) uses.push(use); });
      var pseudoStyle = document.getElementById('vt-withheld-pictures');
      uses.forEach(function (use) {
        var el = use.el;
        if (use.kind === 'element') {
          if (!el.parentNode) return;
          var img = el.tagName === 'PICTURE' ? el.querySelector('img') : el;
          var text = (img && (img.getAttribute('alt') || img.getAttribute('title'))) || '';
          var span = document.createElement('span');
          span.className = 'vt-withheld-picture';
          span.textContent = text;
          el.parentNode.replaceChild(span, el);
          withheld.push(function () { if (span.parentNode) span.parentNode.replaceChild(el, span); });
        } else if (use.kind === 'attribute') {
          var old = el.getAttribute(use.name);
          el.removeAttribute(use.name);
          withheld.push(function () { el.setAttribute(use.name, old); });
        } else if (use.kind === 'svg') {
          var plain = el.getAttribute('href'), xlink = el.getAttributeNS('http://www.w3.org/1999/xlink', 'href');
          el.removeAttribute('href');
          el.removeAttributeNS('http://www.w3.org/1999/xlink', 'href');
          withheld.push(function () {
            if (plain != null) el.setAttribute('href', plain);
            if (xlink != null) el.setAttributeNS('http://www.w3.org/1999/xlink', 'xlink:href', xlink);
          });
        } else if (!use.pseudo) {
          var value = el.style.getPropertyValue(use.prop), priority = el.style.getPropertyPriority(use.prop);
          el.style.setProperty(use.prop, 'none', 'important');
          withheld.push(function () {
            if (value) el.style.setProperty(use.prop, value, priority);
            else el.style.removeProperty(use.prop);
          });
        } else {
          if (!pseudoStyle) {
            pseudoStyle = document.createElement('style');
            pseudoStyle.id = 'vt-withheld-pictures';
            pseudoStyle.textContent = PICTURE_PROPS.map(function (prop) {
              return ['before', 'after', 'marker'].map(function (p) {
                return '[data-vt-withheld-' + p + ']::' + p + '{' + prop + ':none !important}';
              }).join('');
            }).join('');
            (document.head || document.documentElement).appendChild(pseudoStyle);
            withheld.push(function () { if (pseudoStyle.parentNode) pseudoStyle.parentNode.removeChild(pseudoStyle); });
          }
          var attr = 'data-vt-withheld-' + use.pseudo.replace('::', '');
          if (!el.hasAttribute(attr)) {
            el.setAttribute(attr, '');
            withheld.push(function () { el.removeAttribute(attr); });
          }
        }
      });
      return uses.length;
    };
    P.restoreWithheldPictures = function () {
      var n = withheld.length;
      while (withheld.length) withheld.pop()();
      return n;
    };

    var PAGE_CLASS = 'vt-pdf-packed-page';
    P.clearPdfPackedPages = function () {
      var box = document.getElementById('vt-pdf-packed-pages');
      if (!box) return 0;
      var parent = box.parentNode;
      // Notes put at the foot of their page go back to the notes block.
      box.querySelectorAll('.vt-pdf-page-notes').forEach(function (notes) {
        notes.querySelectorAll('li').forEach(function (li) {
          if (li.__vtPlaced) li.__vtPlaced.from.appendChild(li);
          li.__vtPlaced = null;
        });
        notes.parentNode.removeChild(notes);
      });
      box.querySelectorAll('.' + PAGE_CLASS).forEach(function (page) {
        while (page.firstChild) parent.insertBefore(page.firstChild, box);
      });
      parent.removeChild(box);
      var style = document.getElementById('vt-pdf-pack-style');
      if (style) style.parentNode.removeChild(style);
      var wrapper = document.getElementById('wrapper');
      // The nodes are not all the ones the last update left (packing splits some): the next
      // update's patch is refused by the wrapper's watch and the whole content goes.
      if (wrapper === parent) settleGroups(wrapper);
      return 1;
    };
    P.collectPdfOutlineHeadings = function () { return P._outline || []; };

    function splittable(node) {
      return node.nodeType === 1 && node.firstChild &&
        /^(DIV|SECTION|ARTICLE|MAIN|ASIDE|HEADER|FOOTER|NAV|BLOCKQUOTE|UL|OL|DL|DD|DETAILS|FIGURE|TABLE|TBODY|PRE|CODE|FORM|P)$/.test(node.tagName);
    }
    // A table wider than `width` CSS pixels is made to fit: smaller type first (down to half),
    // then wrapped cells in columns of the page's width. Answers a function that undoes it.
    function fitWideTables(root, width) {
      var undo = [];
      if (!root || !(width > 0)) return function () {};
      function set(el, prop, value) {
        var old = el.style.getPropertyValue(prop), priority = el.style.getPropertyPriority(prop);
        el.style.setProperty(prop, value, 'important');
        undo.push(function () {
          if (old) el.style.setProperty(prop, old, priority);
          else el.style.removeProperty(prop);
        });
      }
      root.querySelectorAll('table').forEach(function (table) {
        if (table.parentElement && table.parentElement.closest('table')) return;
        var wide = table.scrollWidth;
        if (!(wide > width + 1)) return;
        var size = parseFloat(getComputedStyle(table).fontSize) || 16;
        set(table, 'font-size', Math.max(size / 2, size * width / wide).toFixed(2) + 'px');
        table.querySelectorAll('th, td').forEach(function (cell) {
          set(cell, 'overflow-wrap', 'anywhere');
          set(cell, 'word-break', 'break-word');
          set(cell, 'white-space', 'normal');
        });
        if (table.scrollWidth > width + 1) {
          set(table, 'table-layout', 'fixed');
          set(table, 'width', width + 'px');
          set(table, 'max-width', width + 'px');
        }
        // A scrolling box the style puts round it would cut what is past its edge.
        var box = table.parentElement;
        if (box && box !== root && getComputedStyle(box).overflowX !== 'visible') set(box, 'overflow', 'visible');
      });
      return function () { while (undo.length) undo.pop()(); };
    }
    P.fitWideTables = function (width) {
      var wrapper = document.getElementById('wrapper') || document.body;
      var undo = fitWideTables(wrapper, Number(width) || (wrapper && wrapper.clientWidth) || 0);
      var previous = P._unfitTables;
      P._unfitTables = function () { undo(); if (previous) previous(); };
      return true;
    };
    P.unfitWideTables = function () {
      var undo = P._unfitTables;
      P._unfitTables = null;
      if (undo) undo();
      return true;
    };
    function fragmentOf(href) {
      if (!href) return '';
      var hash = href.indexOf('#');
      if (hash < 0 || hash === href.length - 1) return '';
      var scheme = /^([a-z][a-z0-9+.-]*):/i.exec(href);
      if (scheme && !/^(file|vantry-page)$/i.test(scheme[1])) return '';
      try { return decodeURIComponent(href.slice(hash + 1)); } catch (e) { return href.slice(hash + 1); }
    }

    // Lays the content out in whole page boxes of `stride` CSS pixels, one printed page each
    // (break-after: page; no box is empty). The layout runs as a job, one step per call, so
    // the native side can report each page and stop between steps: begin, then steps that
    // answer "continue:<page>" while laying out, "finalize:<step>:0" while collecting the
    // link boxes, anchors and headings of the boxes, and "done:<pages>" at the end.
    var FINISH_STEPS = 15, LINK_STEPS = 7;
    function packedBox() { return document.getElementById('vt-pdf-packed-pages'); }
    function packedPages() {
      var box = packedBox();
      return box ? Array.prototype.slice.call(box.querySelectorAll('.' + PAGE_CLASS)) : [];
    }
    function boxHeight(page, fallback) {
      var h = parseFloat(page && page.style.height);
      return h > 0 ? h : fallback;
    }
    function linksOfPage(p, stride, targets) {
      var top = p.getBoundingClientRect(), list = [];
      p.querySelectorAll('a[href]').forEach(function (a) {
        var href = a.getAttribute('href') || '';
        var frag = fragmentOf(href);
        if (frag) targets[frag] = true;
        var rects = a.getClientRects();
        for (var r = 0; r < rects.length; r++) {
          var b = rects[r];
          if (b.width <= 0 || b.height <= 0) continue;
          var y = b.top - top.top;
          if (y >= stride || y + b.height <= 0) continue;
          list.push({ href: href, x: b.left - top.left, y: y, width: b.width, height: b.height,
                      isInternal: !!frag || href.charAt(0) === '#', target: frag,
                      isTOC: !!a.closest('#generated-toc-clone, #generated-toc') });
        }
      });
      return list;
    }
    function anchorsOfPage(p, i, stride, targets, headings) {
      var top = p.getBoundingClientRect(), list = [];
      p.querySelectorAll('[id]').forEach(function (el) {
        var id = el.id;
        var heading = /^H[1-6]$/.test(el.tagName);
        if (!(id.indexOf('pdf-anchor-') === 0 || heading || targets[id])) return;
        var b = el.getBoundingClientRect();
        var y = Math.max(0, b.top - top.top);
        if (y >= stride) return;
        list.push({ id: id, x: Math.max(0, b.left - top.left), y: y, width: b.width, height: b.height });
        if (heading && !el.closest('#generated-toc-clone, #generated-toc')) {
          headings.push({ id: id, level: Number(el.tagName.charAt(1)),
                          title: (el.textContent || '').replace(/\s+/g, ' ').trim(),
                          pageIndex: i, x: Math.max(0, b.left - top.left), y: y });
        }
      });
      return list;
    }
    // Destinations: anchors ("pdf-anchor-" ids), headings and every id a link points at.
    function storeResult(pages, stride, clipped, links, anchors, headings) {
      P.linkPositions = links;
      P._outline = headings;
      P.info.pageCount = pages.length;
      P.info.packDiag = { pages: pages.length, clipped: clipped, stride: stride };
      P._packResult = JSON.stringify({ pages: pages.length, stride: stride, clipped: clipped,
                                       anchors: anchors, links: links, headings: headings });
      P._packDirty = false;
    }
    function collectAll(stride, clipped) {
      var pages = packedPages(), targets = {}, links = [], anchors = [], headings = [];
      pages.forEach(function (p) { links.push(linksOfPage(p, stride, targets)); });
      pages.forEach(function (p, i) { anchors.push(anchorsOfPage(p, i, stride, targets, headings)); });
      storeResult(pages, stride, clipped, links, anchors, headings);
    }

    function PackJob(stride) {
      var job = this;
      job.stride = stride;
      job.layoutPageCount = 0;
      job.currentPage = 0;
      job.clipped = 0;
      job.finishStep = 0;
      job.done = false;
      P.clearPdfPackedPages();
      P._packResult = null;
      P._packDirty = false;
      var wrapper = document.getElementById('wrapper');
      if (!wrapper) {
        wrapper = document.createElement('div');
        wrapper.id = 'wrapper';
        while (document.body.firstChild) wrapper.appendChild(document.body.firstChild);
        document.body.appendChild(wrapper);
      }
      var style = document.createElement('style');
      style.id = 'vt-pdf-pack-style';
      style.textContent = 'html,body{margin:0!important;padding:0!important;height:auto!important;' +
        'min-height:0!important;overflow:visible!important}' +
        '#wrapper{margin-top:0!important;margin-bottom:0!important;padding-top:0!important;' +
        'padding-bottom:0!important;min-height:0!important;height:auto!important;float:none!important}' +
        '#vt-pdf-packed-pages{display:block;margin:0;padding:0;border:0}' +
        '.' + PAGE_CLASS + '{display:flow-root;box-sizing:border-box;margin:0;padding:0;border:0;' +
        'overflow:visible;position:relative;break-inside:avoid;page-break-inside:avoid}' +
        // Printing may wrap a line more than the layout did: the box keeps a line's room below
        // it on the sheet, so that line prints instead of being cut. Only a box holding what
        // is taller than a page is cut at its edge.
        '.' + PAGE_CLASS + '.vt-pdf-clipped{overflow:hidden}' +
        '.' + PAGE_CLASS + '.vt-pdf-break{break-after:page;page-break-after:always}' +
        '.vt-pdf-page-notes{position:absolute;left:0;right:0;bottom:0;margin:0;padding:.3em 0 0;' +
        'border-top:1px solid #999;font-size:.85em}.vt-pdf-page-notes>ol{margin:0}';
      document.head.appendChild(style);

      // The flow: the wrapper's content, then what follows it in the body (a table of
      // contents); other visible parts of the body would print pages of their own.
      ungroup(wrapper);
      fitWideTables(wrapper, wrapper.clientWidth);
      var flow = Array.prototype.slice.call(wrapper.childNodes);
      var sibling = wrapper.nextSibling;
      while (sibling) {
        var next = sibling.nextSibling;
        if (sibling.nodeType === 1 && !/^(SCRIPT|STYLE|LINK|TEMPLATE)$/.test(sibling.tagName)) flow.push(sibling);
        else if (sibling.nodeType === 3 && sibling.textContent.trim()) flow.push(sibling);
        sibling = next;
      }
      Array.prototype.forEach.call(document.body.children, function (el) {
        if (el !== wrapper && flow.indexOf(el) < 0 && !/^(SCRIPT|STYLE|LINK|TEMPLATE)$/.test(el.tagName))
          el.style.setProperty('display', 'none', 'important');
      });
      job.estimate = Math.max(1, Math.ceil((document.documentElement.scrollHeight || stride) / stride));
      // Footnotes at the foot of the page that refers to them, when asked: each note leaves the
      // notes block for a list at the bottom of the first box holding its reference.
      var notes = null, notesBlock = null;
      if (Vantry.config && Vantry.config.footnotesAtPageBottom) {
        flow.forEach(function (n) {
          if (n.nodeType === 1 && n.classList.contains('footnotes') && n.querySelector('li[id]')) notesBlock = n;
        });
        if (notesBlock) {
          notes = {};
          Array.prototype.forEach.call(notesBlock.querySelectorAll('li[id]'), function (li, i) {
            li.value = i + 1;
            notes[li.id] = li;
          });
        }
      }
      flow.forEach(function (n) { if (n.parentNode) n.parentNode.removeChild(n); });
      job.flow = flow;
      job.index = 0;

      var container = document.createElement('div');
      container.id = 'vt-pdf-packed-pages';
      container.className = 'vt-pdf-packed-pages';
      container.setAttribute('data-vt-pdf-pack', '1');
      wrapper.appendChild(container);
      var pages = [], page = null, cur = null, chain = [], placed = 0;
      job.pages = pages;
      function newPage() {
        if (page) page.classList.add('vt-pdf-break');
        page = document.createElement('div');
        page.className = PAGE_CLASS;
        page.setAttribute('data-vt-pdf-page', String(pages.length));
        container.appendChild(page);
        pages.push(page);
        cur = page;
        placed = 0;
        chain.forEach(function (original) {
          var c = original.cloneNode(false);
          c.removeAttribute('id');
          if (c.tagName === 'OL' && original.__vtStart) c.setAttribute('start', String(original.__vtStart));
          cur.appendChild(c);
          // A table split over pages repeats its header row at the top of each.
          var head = c.tagName === 'TABLE' ? original.__vtHead : null;
          if (head && head.parentNode && chain.indexOf(head) < 0) {
            var copy = head.cloneNode(true);
            copy.querySelectorAll('[id]').forEach(function (el) { el.removeAttribute('id'); });
            c.appendChild(copy);
          }
          cur = c;
        });
        job.layoutPageCount = pages.length;
        job.currentPage = pages.length;
        if (job.onPage) job.onPage(pages.length);
      }
      function notesHeight() {
        var box = page.__vtNotes;
        return box && box.style.display !== 'none' ? box.getBoundingClientRect().height : 0;
      }
      function fits() { return page.getBoundingClientRect().height + notesHeight() <= stride + 0.5; }
      // The notes `node` refers to, put at the bottom of the box (undone with dropNotes).
      function addNotes(node) {
        if (!notes || node.nodeType !== 1) return [];
        var refs = Array.prototype.slice.call(node.querySelectorAll('a[href^="#"]'));
        if (node.matches('a[href^="#"]')) refs.unshift(node);
        var added = [];
        refs.forEach(function (a) {
          var id = a.getAttribute('href').slice(1);
          try { id = decodeURIComponent(id); } catch (e) {}
          var li = notes[id];
          if (!li || li.__vtPlaced) return;
          if (!page.__vtNotes) {
            page.__vtNotes = document.createElement('div');
            page.__vtNotes.className = 'vt-pdf-page-notes footnotes';
            page.__vtNotes.appendChild(document.createElement('ol'));
            page.insertBefore(page.__vtNotes, page.firstChild);
          }
          li.__vtPlaced = { from: li.parentNode, before: li.nextSibling };
          page.__vtNotes.firstChild.appendChild(li);
          page.__vtNotes.style.display = '';
          added.push(li);
        });
        return added;
      }
      function dropNotes(added) {
        added.reverse().forEach(function (li) {
          var box = li.parentNode && li.parentNode.parentNode, at = li.__vtPlaced;
          at.from.insertBefore(li, at.before && at.before.parentNode === at.from ? at.before : null);
          li.__vtPlaced = null;
          if (box && box.firstChild && !box.firstChild.children.length) box.style.display = 'none';
        });
      }
      function meaningful(node) {
        return node.nodeType === 1 || (node.nodeType === 3 && node.textContent.trim() !== '');
      }
      function countItem(node) {
        if (node.nodeType === 1 && node.tagName === 'LI' && chain.length) {
          var list = chain[chain.length - 1];
          if (list.tagName === 'OL') list.__vtStart = (list.__vtStart || Number(list.getAttribute('start')) || 1) + 1;
        }
      }
      function breaksBefore(node) {
        if (node.nodeType !== 1) return false;
        var cs = getComputedStyle(node);
        return /^(page|always|left|right|recto|verso)$/.test(cs.breakBefore) || cs.pageBreakBefore === 'always';
      }
      function breaksAfter(node) {
        if (node.nodeType !== 1) return false;
        var cs = getComputedStyle(node);
        return /^(page|always|left|right|recto|verso)$/.test(cs.breakAfter) || cs.pageBreakAfter === 'always' ||
          node.classList.contains('page-break') || node.classList.contains('pagebreak');
      }
      // The heading that ends the page box, taken out of it, when something else stays there.
      function trailingHeading() {
        var last = page.lastChild;
        while (last && !meaningful(last)) last = last.previousSibling;
        if (!last || last.nodeType !== 1 || !/^H[1-6]$/.test(last.tagName)) return null;
        var before = last.previousSibling;
        while (before && (!meaningful(before) || before === page.__vtNotes)) before = before.previousSibling;
        if (!before) return null;
        page.removeChild(last);
        return last;
      }
      var breakPending = false;
      function place(node) {
        if (node.nodeType !== 1) { placeNode(node); return; }
        if (node === notesBlock && !node.querySelector('li')) return;  // every note went to its page
        // Computed styles need the node in the page.
        cur.appendChild(node);
        var before = breaksBefore(node), after = breaksAfter(node);
        cur.removeChild(node);
        if ((breakPending || before) && placed > 0) newPage();
        breakPending = false;
        placeNode(node);
        if (after) breakPending = true;
      }
      // Inside code, a highlighted span goes over a page's foot between its lines.
      function inlineInCode(node) {
        return node.nodeType === 1 && node.firstChild && !!(cur.closest && cur.closest('pre'));
      }
      // A run of text that can go over a page's foot: between lines in code, between words
      // elsewhere.
      function divisibleText(node) {
        if (node.nodeType !== 3) return false;
        return cur.closest && cur.closest('pre') ? node.textContent.indexOf('\n') >= 0 : /\S\s+\S/.test(node.textContent);
      }
      function placeNode(node) {
        cur.appendChild(node);
        if (!meaningful(node)) return;
        var added = addNotes(node);
        if (fits()) { placed++; countItem(node); return; }
        // Taller than a whole page, a block is divided from here on rather than after the
        // space left on this page; so is what does not fit inside a block already divided.
        var tall = node.nodeType === 1 && node.getBoundingClientRect().height > stride;
        cur.removeChild(node);
        dropNotes(added);
        var divisible = splittable(node) || inlineInCode(node) || divisibleText(node);
        var dividesHere = divisible && (tall || cur !== page);
        if (placed > 0 && !dividesHere) {
          // A heading never ends a page: it goes over with the text it heads.
          var heading = cur === page ? trailingHeading() : null;
          newPage();
          if (heading) { cur.appendChild(heading); placed++; }
          cur.appendChild(node);
          added = addNotes(node);
          if (fits()) { placed++; countItem(node); return; }
          cur.removeChild(node);
          dropNotes(added);
        }
        if (splittable(node) || inlineInCode(node)) {
          if (node.tagName === 'TABLE') node.__vtHead = node.tHead;
          var shell = node.cloneNode(false);
          cur.appendChild(shell);
          chain.push(node);
          cur = shell;
          Array.prototype.slice.call(node.childNodes).forEach(place);
          chain.pop();
          cur = cur.parentNode;
          return;
        }
        if (node.nodeType === 3 && node.textContent.indexOf('\n') >= 0 && cur.closest && cur.closest('pre')) {
          var lines = node.textContent.split(/(?<=\n)/);
          if (lines.length > 1) { lines.forEach(function (l) { place(document.createTextNode(l)); }); return; }
        }
        if (divisibleText(node) && cur.closest('pre')) {
          // One line of code that does not fit goes whole to the next page.
          if (placed > 0) {
            newPage();
            place(node);
            return;
          }
        } else if (divisibleText(node)) {
          // As many words as fit stay here; the rest goes on after the page's foot.
          var words = node.textContent.split(/(?<=\s)(?=\S)/), probe = document.createTextNode('');
          var lo = 0, hi = words.length - 1;
          cur.appendChild(probe);
          while (lo < hi) {
            var mid = (lo + hi + 1) >> 1;
            probe.textContent = words.slice(0, mid).join('');
            if (fits()) lo = mid; else hi = mid - 1;
          }
          cur.removeChild(probe);
          if (lo > 0) {
            cur.appendChild(document.createTextNode(words.slice(0, lo).join('')));
            placed++;
            newPage();
            place(document.createTextNode(words.slice(lo).join('')));
            return;
          }
          if (placed > 0) {
            newPage();
            place(node);
            return;
          }
        }
        if (node.nodeType === 1 && node.tagName === 'IMG') {
          node.style.setProperty('max-height', Math.floor(stride - 4) + 'px', 'important');
          node.style.setProperty('width', 'auto', 'important');
        }
        cur.appendChild(node);  // taller than a page: clipped to its box
        addNotes(node);
        page.classList.add('vt-pdf-clipped');
        placed++;
        job.clipped++;
      }
      newPage();
      job.place = place;
    }
    // Places flow nodes until a new page has begun (or a bounded number of nodes went in).
    PackJob.prototype.layoutStep = function () {
      var begun = this.pages.length, count = 0;
      while (this.index < this.flow.length && this.pages.length === begun && count < 200) {
        this.place(this.flow[this.index++]);
        count++;
      }
      return this.index >= this.flow.length;
    };
    // Boxes left empty (a page break with nothing after it) are dropped.
    PackJob.prototype.tidy = function () {
      var pages = this.pages, container = packedBox();
      while (pages.length > 1 && !pages[pages.length - 1].textContent.trim() &&
             !pages[pages.length - 1].querySelector('img,svg,table,canvas,video,hr')) {
        container.removeChild(pages.pop());
      }
      pages[pages.length - 1].classList.remove('vt-pdf-break');
      var stride = this.stride;
      pages.forEach(function (p, i) {
        p.setAttribute('data-vt-pdf-page', String(i));
        p.style.height = stride + 'px';
      });
      this.layoutPageCount = pages.length;
      this.targets = {};
      this.links = [];
      this.anchors = [];
      this.headings = [];
    };
    // Finishing step k of FINISH_STEPS: 1 tidies the boxes; the link boxes of the pages are
    // collected in the next LINK_STEPS steps and their anchors and headings in the rest.
    PackJob.prototype.finishing = function (k) {
      var n = this.pages.length;
      if (k === 1) { this.tidy(); return; }
      var anchorSteps = FINISH_STEPS - 1 - LINK_STEPS;
      var linkStep = k - 2, anchorStep = k - 2 - LINK_STEPS, i, from, to;
      if (linkStep < LINK_STEPS) {
        from = Math.floor(linkStep * n / LINK_STEPS);
        to = Math.floor((linkStep + 1) * n / LINK_STEPS);
        for (i = from; i < to; i++) this.links.push(linksOfPage(this.pages[i], this.stride, this.targets));
      } else {
        from = Math.floor(anchorStep * n / anchorSteps);
        to = Math.floor((anchorStep + 1) * n / anchorSteps);
        for (i = from; i < to; i++)
          this.anchors.push(anchorsOfPage(this.pages[i], i, this.stride, this.targets, this.headings));
      }
    };
    PackJob.prototype.step = function () {
      if (this.done) return 'done:' + this.pages.length;
      if (this.index < this.flow.length || this.finishStep === 0 && !this.laidOut) {
        this.laidOut = this.layoutStep();
        this.currentPage = this.pages.length;
        if (!this.laidOut) return 'continue:' + this.pages.length;
      }
      if (this.finishStep < FINISH_STEPS) {
        this.finishStep++;
        this.finishing(this.finishStep);
        return 'finalize:' + this.finishStep + ':0';
      }
      storeResult(this.pages, this.stride, this.clipped, this.links, this.anchors, this.headings);
      this.done = true;
      return 'done:' + this.pages.length;
    };

    P.beginPaginateEntireDocument = function (buffer, contentHeight) {
      var stride = Number(contentHeight);
      if (!(stride > 8)) stride = window.innerHeight || 1000;
      P._paginateJob = new PackJob(stride);
      return P._paginateJob.estimate + '|' + stride;
    };
    P.stepPaginateEntireDocument = function () {
      return P._paginateJob ? P._paginateJob.step() : 'error';
    };
    P.getEstimatedPageCount = function (stride) {
      var job = P._paginateJob;
      if (!job) return P.getContentPageCount(stride);
      if (job.index >= job.flow.length || job.index === 0) return Math.max(job.estimate, job.pages.length);
      // The pages so far, scaled by the share of the flow they hold.
      return Math.max(job.pages.length, Math.ceil(job.pages.length * job.flow.length / job.index));
    };
    // The page boxes' offsets, for the log.
    P.dumpPaginationOffsets = function (count, stride) {
      return JSON.stringify(packedPages().slice(0, Math.max(0, Number(count) || 0)).map(function (p, i) {
        return { page: i, top: Math.round(p.offsetTop), height: Math.round(boxHeight(p, Number(stride) || 0)),
                 content: Math.round(p.scrollHeight) };
      }));
    };
    // A page box whose content grew past its bottom edge after it was laid out (a picture or
    // diagram drawn late) passes what no longer fits on to the start of the next box, a new
    // one after the last; its first block always stays. Answers the number of nodes moved.
    P.repairPdfSliceAtCurrentViewport = function (index, contentHeight, buffer) {
      var pages = packedPages(), page = pages[Number(index)];
      if (!page) return 0;
      var limit = boxHeight(page, Number(contentHeight) || 0) + 0.5;
      if (!(limit > 1) || page.scrollHeight <= limit) return 0;
      function bottomOf(node, top) {
        if (node.nodeType === 1) return node.getBoundingClientRect().bottom - top;
        var range = document.createRange();
        range.selectNodeContents(node);
        return range.getBoundingClientRect().bottom - top;
      }
      // Nodes that take no room (a script, a hidden block) travel with the block before them.
      function laidOut(n) {
        if (n.nodeType === 1) return n.getClientRects().length > 0;
        return n.nodeType === 3 && n.textContent.trim() !== '';
      }
      function lastMeaningful(el) {
        var n = el.lastChild;
        while (n && !laidOut(n)) n = n.previousSibling;
        return n;
      }
      function meaningfulCount(el) {
        var c = 0;
        for (var n = el.firstChild; n; n = n.nextSibling) if (laidOut(n)) c++;
        return c;
      }
      var next = pages[Number(index) + 1], moved = 0;
      var top = page.getBoundingClientRect().top;
      while (meaningfulCount(page) > 1) {
        var last = lastMeaningful(page);
        if (bottomOf(last, top) <= limit) break;
        if (!next) {
          next = document.createElement('div');
          next.className = PAGE_CLASS;
          next.style.height = page.style.height;
          page.parentNode.insertBefore(next, page.nextSibling);
          page.classList.add('vt-pdf-break');
        }
        while (page.lastChild !== last) next.insertBefore(page.lastChild, next.firstChild);
        next.insertBefore(last, next.firstChild);
        moved++;
      }
      if (moved) {
        packedPages().forEach(function (p, i) { p.setAttribute('data-vt-pdf-page', String(i)); });
        P._packDirty = true;
      }
      return moved;
    };
    // The laid-out pages as JSON: the page count and, per page, the named anchors, the link
    // boxes and the headings, in pixels of the page box.
    P.packedPagesResult = function () {
      var job = P._paginateJob;
      if (P._packDirty || !P._packResult) {
        var first = packedPages()[0];
        collectAll(first ? boxHeight(first, 0) : 0, job ? job.clipped : 0);
      }
      return P._packResult;
    };
    // The whole layout in one call, with its progress told to the native side as it goes.
    P.buildPdfPackedPages = function (stridePx) {
      progress('started');
      P.beginPaginateEntireDocument(0, stridePx);
      var job = P._paginateJob, answer;
      job.onPage = function (n) { progress('layout', n, -job.estimate); };
      do { answer = job.step(); } while (answer.indexOf('done:') !== 0);
      job.onPage = null;
      progress('done', job.pages.length);
      return P.packedPagesResult();
    };
    P.getContentPageCount = function (height) {
      var box = packedBox();
      if (box) return box.querySelectorAll('.' + PAGE_CLASS).length;
      var h = Math.max(document.body.scrollHeight, document.documentElement.scrollHeight, 1);
      return Math.max(1, Math.ceil(h / Math.max(Number(height) || 1, 1)));
    };
  })();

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
      'body.vt-book-mode #wrapper vt-group{content-visibility:visible!important;contain:none!important}' +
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

  // ---- Typesetting: code highlighting (highlight.js) and mathematics (KaTeX or MathJax), run
  // with whichever of them the page head loaded. The page as loaded is done once its
  // configuration is in; after an in-place update only the wrapper's top-level nodes not seen
  // before (the replaced or changed ones) are done, so untouched blocks keep their nodes. ----
  Vantry.typeset = (function () {
    var T = {};
    // Blocks longer than this stay plain: highlighting them would stall a huge file's preview.
    var largestBlock = 100 * 1024;
    var forceNumbers = ['linenums', 'numberLines'];
    var skipNumbers = ['nolinenums', 'nohljsln', 'vtnohighlight'];
    var seen = typeof WeakSet === 'function' ? new WeakSet() : null;
    var mathJaxReady = false, mathJaxPending = false, loadDone = false;

    // Settings arrive as booleans or as text; the text "NO" (and "false", "0", "") is off.
    function yes(value) {
      if (typeof value === 'string') return value !== '' && !/^(no|false|0)$/i.test(value.trim());
      return !!value;
    }
    function hasClass(el, list) {
      if (!el || !el.classList) return false;
      for (var i = 0; i < list.length; i++) if (el.classList.contains(list[i])) return true;
      return false;
    }
    function wrapper() { return document.getElementById('wrapper') || document.body; }
    // The place to keep: the one the work began at, unless a jump (a restored position) came
    // since, whose place is kept instead.
    function keepScroll(x, y, since) {
      var jump = Vantry.position && Vantry.position.jumps ? Vantry.position.jumps() : null;
      if (jump && since !== undefined && jump.count !== since) { x = jump.x; y = jump.y; }
      if (window.scrollX !== x || window.scrollY !== y) window.scrollTo(x, y);
    }
    function jumpCount() {
      return Vantry.position && Vantry.position.jumps ? Vantry.position.jumps().count : 0;
    }
    // Math fonts arrive after the typesetting, and the layout they change moves the view again:
    // restore once more when they are in (the layout read first starts their loading).
    function keepScrollAfterFonts(x, y, since) {
      keepScroll(x, y, since);
      if (!document.fonts || !document.fonts.ready || !document.body) return Promise.resolve();
      void document.body.offsetHeight;
      return document.fonts.ready.then(function () { keepScroll(x, y, since); }, function () {});
    }
    function list(root, selector) {
      var found = [];
      if (!root || root.nodeType !== 1) return found;
      if (root.matches && root.matches(selector)) found.push(root);
      var inner = root.querySelectorAll(selector);
      for (var i = 0; i < inner.length; i++) found.push(inner[i]);
      return found;
    }

    // The block's language from a "language-" or "lang-" class, or a class that names a
    // language highlight.js knows (the processors write the fence's word as it stands).
    function languageOf(code) {
      var pre = code.parentElement;
      var names = (code.className + ' ' + (pre && pre.tagName === 'PRE' ? pre.className : '')).split(/\s+/);
      for (var i = 0; i < names.length; i++) {
        var m = /^lang(?:uage)?-(.+)$/.exec(names[i]);
        if (m) return m[1];
        if (names[i] && window.hljs.getLanguage(names[i])) return names[i];
      }
      return '';
    }
    function diagram(code) {
      return code.classList.contains('mermaid') || !!code.closest('.mermaid, .diagram-container');
    }

    var numberStyle =
      'table.hljs-ln{width:100%;max-width:100%;margin:0;padding:0;border:0;border-collapse:collapse;' +
      'border-spacing:0;border-radius:0;table-layout:auto;text-align:left;background:transparent}' +
      'table.hljs-ln thead,table.hljs-ln tbody,table.hljs-ln tr,table.hljs-ln td,' +
      'table.hljs-ln tr:nth-child(odd),table.hljs-ln tr:nth-child(even){background:transparent;border:0}' +
      'td.hljs-ln-numbers{user-select:none;-webkit-user-select:none;width:1%;white-space:nowrap;' +
      'text-align:right;color:#b0b0b0;border-right:1px solid #ddd;vertical-align:top;' +
      'padding:0 .75em 0 .5em}td.hljs-ln-numbers .hljs-ln-n{color:#b0b0b0}' +
      'td.hljs-ln-code{width:auto;text-align:left;padding-left:1em}';
    function addNumberStyle() { styleOnce('vt-hljs-ln-style', numberStyle); }

    // The block's content cut into lines, each a fragment whose open elements (the highlight
    // spans a line break falls inside) are carried over to the next line.
    function splitLines(code) {
      var lines = [document.createDocumentFragment()], open = [];
      function here() { return open.length ? open[open.length - 1] : lines[lines.length - 1]; }
      function breakLine() {
        var line = document.createDocumentFragment(), parent = line, copies = [];
        for (var i = 0; i < open.length; i++) {
          var copy = open[i].cloneNode(false);
          parent.appendChild(copy);
          parent = copy;
          copies.push(copy);
        }
        lines.push(line);
        open = copies;
      }
      (function walk(node) {
        for (var child = node.firstChild; child; child = child.nextSibling) {
          if (child.nodeType === 3) {
            var parts = child.data.split('\n');
            for (var k = 0; k < parts.length; k++) {
              if (k) breakLine();
              if (parts[k]) here().appendChild(document.createTextNode(parts[k]));
            }
          } else if (child.nodeType === 1) {
            var copy = child.cloneNode(false);
            here().appendChild(copy);
            open.push(copy);
            walk(child);
            open.pop();
          }
        }
      })(code);
      // The newline that ends the block's last line starts no line of its own.
      if (lines.length > 1 && lines[lines.length - 1].textContent === '') lines.pop();
      return lines;
    }
    function numberLines(code) {
      if (code.querySelector('table.hljs-ln')) return;
      var start = parseInt(code.getAttribute('data-ln-start-from'), 10);
      if (isNaN(start)) start = 1;
      var lines = splitLines(code);
      var table = document.createElement('table');
      table.className = 'hljs-ln';
      var body = document.createElement('tbody');
      for (var i = 0; i < lines.length; i++) {
        var n = String(start + i);
        var row = document.createElement('tr');
        var numberCell = document.createElement('td');
        numberCell.className = 'hljs-ln-line hljs-ln-numbers';
        numberCell.setAttribute('data-line-number', n);
        var number = document.createElement('div');
        number.className = 'hljs-ln-n';
        number.setAttribute('data-line-number', n);
        number.textContent = n;
        numberCell.appendChild(number);
        var codeCell = document.createElement('td');
        codeCell.className = 'hljs-ln-line hljs-ln-code';
        codeCell.setAttribute('data-line-number', n);
        codeCell.appendChild(lines[i]);
        row.appendChild(numberCell);
        row.appendChild(codeCell);
        body.appendChild(row);
      }
      table.appendChild(body);
      code.textContent = '';
      code.appendChild(table);
      addNumberStyle();
    }

    var tooLargeShown = false, configured = false;
    // Answers whether it highlighted a block.
    function highlightIn(root, config) {
      var highlighted = false;
      if (!window.hljs || config.syntaxHighlight === false) return highlighted;
      // Marks inside a block (critic, find) are dropped by highlighting, as text: no warning each.
      if (!configured) { configured = true; try { window.hljs.configure({ ignoreUnescapedHTML: true }); } catch (e) {} }
      var onlyLanguage = yes(config.syntaxHighlightOnlyLang);
      var numbersOn = yes(config.syntaxLineNumbers);
      var blocks = list(root, 'pre code');
      for (var i = 0; i < blocks.length; i++) {
        var code = blocks[i], pre = code.parentElement;
        if (code.classList.contains('hljs') || diagram(code)) continue;
        if (onlyLanguage && !languageOf(code)) continue;
        if (code.textContent.length > largestBlock) {
          if (!tooLargeShown && config.tips && config.tips.syntaxHighlightDisabledSize) {
            tooLargeShown = true;
            Vantry.message.tip(config.tips.syntaxHighlightDisabledSize);
          }
          continue;
        }
        try { window.hljs.highlightElement(code); } catch (e) { log(3, 'highlight: ' + e); continue; }
        highlighted = true;
        if (!code.classList.contains('hljs')) continue;  // a "nohighlight" block
        if (hasClass(code, skipNumbers) || hasClass(pre, skipNumbers)) continue;
        if (!(numbersOn || hasClass(code, forceNumbers) || hasClass(pre, forceNumbers))) continue;
        try { numberLines(code); } catch (e) { log(3, 'line numbers: ' + e); }
      }
      return highlighted;
    }

    var katexDelimiters = [
      { left: '$$', right: '$$', display: true },
      { left: '\\[', right: '\\]', display: true },
      { left: '\\(', right: '\\)', display: false }
    ];
    function katexIn(root) {
      if (root.nodeType !== 1) return;
      try {
        window.renderMathInElement(root, { delimiters: katexDelimiters, throwOnError: false });
      } catch (e) { log(3, 'KaTeX: ' + e); }
    }
    // MathJax runs in the page's own world (its loader adds script elements, which run there):
    // the page head's setup script (mathjax-setup.js) marks the root element while it loads
    // ("data-vt-mathjax") and typesets each element sent a "vt-mathjax-typeset" event, then
    // answers on it with "vt-mathjax-typeset-done". Events and the DOM are what both worlds share.
    function mathJaxState() { return document.documentElement.getAttribute('data-vt-mathjax'); }
    function typesetOne(el) {
      return new Promise(function (resolve) {
        if (!el.isConnected) { resolve(); return; }
        var over = false;
        var finish = function () {
          if (over) return;
          over = true;
          el.removeEventListener('vt-mathjax-typeset-done', finish);
          resolve();
        };
        el.addEventListener('vt-mathjax-typeset-done', finish);
        // A page whose MathJax never answers does not hold its updates for ever.
        setTimeout(finish, 30000);
        el.dispatchEvent(new CustomEvent('vt-mathjax-typeset', { bubbles: true }));
      });
    }
    function mathJaxIn(roots, x, y, since) {
      if (!mathJaxReady && mathJaxState() === 'ready') mathJaxReady = true;
      if (!mathJaxReady) {
        mathJaxPending = true;  // typeset the whole page once MathJax has started
        return Promise.resolve();
      }
      var elements = roots.filter(function (n) { return n.nodeType === 1; });
      if (!elements.length) return Promise.resolve();
      return Promise.all(elements.map(typesetOne)).then(function () { return keepScrollAfterFonts(x, y, since); },
        function (e) { log(3, 'MathJax: ' + e); });
    }
    // The formulas the render kept away from the processor come back as "$...$" and "$$...$$"
    // text. "$...$" becomes "\(...\)", which both engines read and prose never holds: an
    // opening "$" followed by a non-space, a closing one after a non-space and before no digit
    // ("$5 and $10" stays). "\$" is a dollar sign. Code, scripts and typeset maths are left alone.
    var skipTags = { SCRIPT: 1, STYLE: 1, TEXTAREA: 1, PRE: 1, CODE: 1, NOSCRIPT: 1, KBD: 1, SAMP: 1 };
    function isSpace(c) { return c === ' ' || c === '\t' || c === '\n' || c === '\r'; }
    function dollarsToDelimiters(text) {
      if (text.indexOf('$') < 0) return text;
      var out = '', i = 0, n = text.length;
      while (i < n) {
        var c = text.charAt(i);
        if (c === '\\' && text.charAt(i + 1) === '$') { out += '$'; i += 2; continue; }
        if (c !== '$') { out += c; i++; continue; }
        if (text.charAt(i + 1) === '$') {
          var close = text.indexOf('$$', i + 2);
          if (close >= 0) { out += text.substring(i, close + 2); i = close + 2; } else { out += '$$'; i += 2; }
          continue;
        }
        if (i + 1 >= n || isSpace(text.charAt(i + 1))) { out += '$'; i++; continue; }
        var j = i + 1, end = -1;
        while (j < n) {
          var d = text.charAt(j);
          if (d === '\\' && text.charAt(j + 1) === '$') { j += 2; continue; }
          if (d === '$') {
            var next = text.charAt(j + 1);
            if (next === '$' || isSpace(text.charAt(j - 1)) || (next >= '0' && next <= '9')) break;
            end = j;
            break;
          }
          j++;
        }
        if (end < 0) { out += '$'; i++; continue; }
        out += '\\(' + text.substring(i + 1, end) + '\\)';
        i = end + 1;
      }
      return out;
    }
    function skippedText(node, root) {
      for (var el = node.parentNode; el && el !== root.parentNode; el = el.parentNode) {
        if (el.nodeType !== 1) continue;
        if (skipTags[el.nodeName] || el.localName === 'mjx-container' ||
            (el.classList && el.classList.contains('katex'))) return true;
        if (el === root) break;
      }
      return false;
    }
    function rewriteDollars(root) {
      var nodes = [];
      if (root.nodeType === 3) nodes.push(root);
      else if (root.nodeType === 1 && !skipTags[root.nodeName]) {
        var walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, null);
        for (var t = walker.nextNode(); t; t = walker.nextNode()) if (!skippedText(t, root)) nodes.push(t);
      }
      nodes.forEach(function (t) {
        var after = dollarsToDelimiters(t.nodeValue);
        if (after !== t.nodeValue) t.nodeValue = after;
      });
    }
    // The elements to typeset for these nodes: a formula that stands as the wrapper's own text
    // (display maths the render put back between blocks) is typeset through the wrapper.
    var mathText = /\$\$|\\\[|\\\(/;
    function mathRoots(roots) {
      var out = [];
      roots.forEach(function (n) {
        rewriteDollars(n);
        var el = n.nodeType === 1 ? n : (n.nodeType === 3 && mathText.test(n.nodeValue) ? n.parentNode : null);
        if (el && el.nodeType === 1 && out.indexOf(el) < 0) out.push(el);
      });
      return out;
    }
    // The promise settles when the typesetting is done; `typesetting` says whether any runs.
    function mathIn(roots, x, y) {
      var since = jumpCount();
      // The page head loads at most one of them, and only when the settings ask.
      if (typeof window.renderMathInElement === 'function') {
        mathRoots(roots).forEach(katexIn);
        return { typesetting: true, promise: keepScrollAfterFonts(x, y, since) };
      }
      if (mathJaxState()) return { typesetting: true, promise: mathJaxIn(mathRoots(roots), x, y, since) };
      return { typesetting: false, promise: Promise.resolve() };
    }
    document.addEventListener('vt-mathjax-ready', function () {
      if (mathJaxState() === 'ready') T.mathJaxReady();
    });

    // Typesets the given nodes (all of the wrapper's not yet seen when none are given) and
    // keeps the scroll position; the answer settles when asynchronous typesetting is done.
    // `origin` is the scroll position from before the caller changed the page, when it has one:
    // reading it again here would force a layout of the whole page in the middle of an update.
    T.refresh = function (nodes, origin) {
      var root = wrapper();
      if (!root) return Promise.resolve();
      var roots = nodes ? Array.prototype.slice.call(nodes) :
        topNodes(root).filter(function (n) { return !seen || !seen.has(n); });
      roots.forEach(function (n) { if (seen) seen.add(n); });
      if (!roots.length) return Promise.resolve();
      var config = Vantry.config || {};
      var x = origin ? origin.x : window.scrollX, y = origin ? origin.y : window.scrollY;
      var changed = false;
      roots.forEach(function (n) { if (highlightIn(n, config)) changed = true; });
      var math = mathIn(roots, x, y);
      if (changed || math.typesetting) keepScroll(x, y);
      return math.promise;
    };
    T.all = function () {
      var root = wrapper();
      if (seen && root) topNodes(root).forEach(function (n) { seen.delete(n); });
      return T.refresh();
    };
    // Called once MathJax has started (its setup script's event).
    T.mathJaxReady = function () {
      mathJaxReady = true;
      if (mathJaxPending && loadDone) {
        mathJaxPending = false;
        var root = wrapper();
        if (root) mathJaxIn(mathRoots(topNodes(root)), window.scrollX, window.scrollY, jumpCount());
      }
    };
    T.loaded = function () { return loadDone; };

    function start() {
      Vantry.config.update(function (config) {
        // The page head's MathJax configuration found the extra options unreadable.
        if (document.documentElement.hasAttribute('data-vt-mathjax-config-error') &&
            config.tips && config.tips.mathJaxConfigError)
          Vantry.message.tip(config.tips.mathJaxConfigError);
        // A page with no code block and no formula engine has nothing to typeset: the walk
        // over every top-level node of a large page (a third of a second for 4 MB) is skipped.
        var root = wrapper();
        if (root && (root.querySelector('pre code') || typeof window.renderMathInElement === 'function' ||
                     mathJaxState()))
          T.all();
        loadDone = true;
        if (mathJaxReady && mathJaxPending) T.mathJaxReady();
      });
    }
    onLoad(start);
    return T;
  })();

  // ---- Slide decks: the sections the render wrapped (section[data-vt-slide]) shown one at a
  // time inside #wrapper, which becomes the slide frame. The native side drives it through
  // enter/exit/next/previous/goToLine and keeps both views (document and audience) in step;
  // the page's own controls ask the native side (advanceDeckFromPreview,
  // goToDeckLineFromPreview) so both views move together. ----
  Vantry.deck = (function () {
    var D = { failure: '' };
    var state = null;       // the entered payload and what the page made of it
    var SIZES = { '16:9': [1280, 720], '4:3': [1024, 768] };

    function wrapper() { return document.getElementById('wrapper'); }
    function sections() {
      var w = wrapper();
      return w ? Array.prototype.slice.call(w.querySelectorAll(':scope > section[data-vt-slide]')) : [];
    }
    function str(key, fallback) {
      var s = state && state.payload.strings;
      return (s && typeof s[key] === 'string' && s[key]) ? s[key] : fallback;
    }
    function fill(text, value) { return String(text).replace(/%@|%ld|%d/, String(value)); }
    function size() { return SIZES[(state && state.payload.ratio) === '4:3' ? '4:3' : '16:9']; }

    // The application's resource folder, from the files the page takes from it (the page
    // script itself may be a staged copy elsewhere, so it comes last; a page served without
    // the diagram renderer notes the folder in its place).
    function resourceBase() {
      var note = document.querySelector('meta[name="vantry-resources"]');
      if (note && note.getAttribute('content')) return note.getAttribute('content');
      var nodes = document.querySelectorAll('script[src], link[href]');
      var patterns = [/^(.*\/)mermaid\.min\.js(?:[?#].*)?$/, /^(.*\/)panzoom\.min\.js(?:[?#].*)?$/,
                      /^(.*\/)highlight\.min\.js(?:[?#].*)?$/, /^(.*\/)syntax\/[^\/]+\.css(?:[?#].*)?$/,
                      /^(.*\/)vantry\.min\.js(?:[?#].*)?$/];
      for (var p = 0; p < patterns.length; p++) {
        for (var i = 0; i < nodes.length; i++) {
          var m = patterns[p].exec(nodes[i].getAttribute('src') || nodes[i].getAttribute('href') || '');
          if (m) return m[1];
        }
      }
      return '';
    }
    function ensureStylesheet() {
      if (document.getElementById('vt-deck-stylesheet') || !document.head) return;
      var base = resourceBase();
      if (!base) return;
      var link = document.createElement('link');
      link.id = 'vt-deck-stylesheet';
      link.rel = 'stylesheet';
      link.href = base + 'deck.css';
      // The slide's scale counts the control bar's height, which is only its own once styled.
      link.addEventListener('load', function () { if (state) scale(); });
      document.head.appendChild(link);
    }

    // Build steps: pauses split a slide into runs; list items build as the deck or the slide
    // says ("true"/"all": every item, "notFirst": all but the first, "false": none).
    function prepareSteps(section, slideInfo) {
      if (section.getAttribute('data-vt-prepared') === '1') return;
      section.setAttribute('data-vt-prepared', '1');
      var step = 0;
      var mode = (slideInfo && slideInfo.buildLists) || state.payload.buildLists || 'false';
      var walker = document.createTreeWalker(section, NodeFilter.SHOW_COMMENT, null);
      var pauses = [], node;
      while ((node = walker.nextNode())) {
        if (/^\s*vt-deck-pause\s*$/.test(node.nodeValue)) pauses.push(node);
        else if (/^\s*vt-deck-fit\s*$/.test(node.nodeValue)) {
          var next = node.nextSibling;
          while (next && next.nodeType !== 1) next = next.nextSibling;
          var parent = node.parentNode;
          if (next) next.classList.add('vt-deck-fit');
          else if (parent && parent !== section) parent.classList.add('vt-deck-fit');
        }
      }
      pauses.forEach(function (pause) {
        var top = pause;
        while (top.parentNode && top.parentNode !== section) top = top.parentNode;
        step++;
        var after = top === pause ? pause.nextSibling : top.nextSibling;
        if (top !== pause) {  // a pause inside a paragraph: what follows it inside that block
          var sib = pause.nextSibling;
          while (sib) {
            var n2 = sib.nextSibling;
            if (sib.nodeType === 1) sib.setAttribute('data-vt-step', String(step));
            else if (sib.nodeType === 3 && sib.nodeValue.trim()) {
              var span = document.createElement('span');
              pause.parentNode.insertBefore(span, sib);
              span.appendChild(sib);
              span.setAttribute('data-vt-step', String(step));
            }
            sib = n2;
          }
        }
        for (var el = after; el; el = el.nextSibling) {
          if (el.nodeType === 1 && !el.hasAttribute('data-vt-step')) el.setAttribute('data-vt-step', String(step));
        }
      });
      if (mode !== 'false') {
        section.querySelectorAll('ul, ol').forEach(function (list) {
          if (list.parentElement && list.parentElement.closest('li')) return;
          var items = Array.prototype.filter.call(list.children, function (li) { return li.tagName === 'LI'; });
          items.forEach(function (li, i) {
            if (mode === 'notFirst' && i === 0) return;
            li.setAttribute('data-vt-step', String(++step));
          });
        });
      }
      section.setAttribute('data-vt-steps', String(step));
    }
    function stepCount(section) { return Number(section.getAttribute('data-vt-steps')) || 0; }
    function showSteps(section, upTo) {
      section.querySelectorAll('[data-vt-step]').forEach(function (el) {
        var shown = Number(el.getAttribute('data-vt-step')) <= upTo;
        el.classList.toggle('is-shown', shown);
        el.classList.toggle('vt-deck-hidden-step', !shown);
      });
      section.setAttribute('data-vt-shown', String(upTo));
    }
    function shownStep(section) { return Number(section.getAttribute('data-vt-shown')) || 0; }

    function slideInfoAt(i) { return (state && state.payload.slides && state.payload.slides[i]) || null; }
    function applySlideLook(section, info) {
      if (!info) return;
      if (info.alt) section.classList.add('vt-deck-alt');
      if (info.background) section.style.setProperty('--vt-deck-slide-bg', info.background);
      if (info.color) section.style.setProperty('--vt-deck-slide-fg', info.color);
      if (info.accent) section.style.setProperty('--vt-deck-slide-accent', info.accent);
      if (info.transition) section.setAttribute('data-vt-transition', info.transition);
    }

    function indexForLine(line) {
      var list = sections();
      if (!list.length) return -1;
      line = Number(line) || 0;
      var best = 0, bestDistance = Infinity;
      for (var i = 0; i < list.length; i++) {
        var info = slideInfoAt(i);
        var start = info ? info.startLine : Number(list[i].getAttribute('data-line')) || 0;
        var end = info ? info.endLine : start;
        if (start <= line && line <= end) return i;
        var d = Math.abs(start - line);
        if (d < bestDistance) { bestDistance = d; best = i; }
      }
      return best;
    }
    function lineOf(i) {
      var info = slideInfoAt(i);
      if (info) return info.startLine;
      var s = sections()[i];
      return s ? Number(s.getAttribute('data-line')) || 0 : 0;
    }

    function show(i, allSteps) {
      var list = sections();
      if (!state || !list.length) return false;
      i = Math.max(0, Math.min(list.length - 1, i));
      list.forEach(function (s, k) {
        s.classList.toggle('is-current', k === i);
        s.classList.toggle('is-past', k < i);
      });
      var section = list[i];
      prepareSteps(section, slideInfoAt(i));
      showSteps(section, allSteps ? stepCount(section) : 0);
      state.index = i;
      fitText(section);
      updateChrome();
      return true;
    }
    function fitText(section) {
      section.querySelectorAll('.vt-deck-fit').forEach(function (el) {
        el.style.fontSize = '';
        var box = size(), fontSize = 200;
        el.style.fontSize = fontSize + 'px';
        el.style.whiteSpace = 'nowrap';
        var width = el.scrollWidth || 1;
        fontSize = Math.max(12, Math.min(240, Math.floor(fontSize * (box[0] * 0.86) / width)));
        el.style.fontSize = fontSize + 'px';
      });
    }

    function scale() {
      var w = wrapper();
      if (!w || !state) return;
      var box = size();
      var bar = document.getElementById('vt-deck-controls');
      var reserved = (state.role === 'audience' || !bar) ? 0 : bar.offsetHeight;
      var notesEl = document.getElementById('vt-deck-notes');
      var width = window.innerWidth, height = window.innerHeight - reserved;
      if (state.role === 'presenter' && notesEl) width = Math.max(200, width * 0.62);
      var factor = Math.max(0.05, Math.min(width / box[0], height / box[1]));
      w.style.width = box[0] + 'px';
      w.style.height = box[1] + 'px';
      w.style.setProperty('--vt-deck-scale', String(factor));
      w.style.setProperty('--vt-deck-reserved', reserved + 'px');
    }

    function button(label, title, action) {
      var b = document.createElement('button');
      b.type = 'button';
      b.textContent = label;
      b.title = title || label;
      b.addEventListener('click', function (e) { e.preventDefault(); action(); });
      return b;
    }
    function select(label, values, current, names, documentDefault, onChange) {
      var s = document.createElement('select');
      s.title = label;
      var first = document.createElement('option');
      first.value = '';
      first.textContent = fill(str('documentDefault', 'Document default (%@)'), names[documentDefault] || documentDefault);
      s.appendChild(first);
      values.forEach(function (v) {
        var o = document.createElement('option');
        o.value = v;
        o.textContent = names[v] || v;
        s.appendChild(o);
      });
      s.value = current || '';
      s.addEventListener('change', function () { onChange(s.value); });
      return s;
    }
    function buildChrome() {
      removeChrome();
      if (!document.body) return;
      var bar = document.createElement('div');
      bar.id = 'vt-deck-controls';
      bar.appendChild(button('\u2039', str('previous', 'Previous'), function () {
        if (D.previous() === 'previous-slide') cocoa('deckDidShowLine', lineOf(state.index));
      }));
      var counter = document.createElement('span');
      counter.id = 'vt-deck-counter';
      bar.appendChild(counter);
      bar.appendChild(button('\u203a', str('next', 'Next'), function () {
        cocoa('advanceDeckFromPreview').then(function (r) { if (r === null && !window.Cocoa) D.next(); });
      }));
      bar.appendChild(button(str('overview', 'Overview'), str('slideOverview', 'Slide overview'), function () { toggleOverview(); }));
      if (state.role === 'rehearsal')
        bar.appendChild(button(str('present', 'Present'), str('present', 'Present'), function () { cocoa('presentDeckFromPreview'); }));
      var look = state.look || {};
      var themeNames = {}, appearanceNames = {};
      ['standard', 'league', 'night', 'solarized', 'paper', 'dracula'].forEach(function (t) {
        themeNames[t] = str('theme.' + t, t);
      });
      ['auto', 'light', 'dark'].forEach(function (a) { appearanceNames[a] = str('appearance.' + a, a); });
      bar.appendChild(select(str('theme', 'Deck theme'), Object.keys(themeNames), look.themePick,
        themeNames, look.themeDefault || 'standard', function (v) { cocoa('setDeckThemeFromPreview', v); }));
      bar.appendChild(select(str('appearance', 'Deck appearance'), Object.keys(appearanceNames),
        look.appearancePick, appearanceNames, look.appearanceDefault || 'auto',
        function (v) { cocoa('setDeckAppearanceFromPreview', v); }));
      var update = button(str('updated', 'Updated'), str('updated', 'Updated'), function () { cocoa('acceptDeckUpdate'); });
      update.id = 'vt-deck-update';
      update.style.display = state.updateShown ? '' : 'none';
      bar.appendChild(update);
      bar.appendChild(button(str('exit', 'Exit'), str('exit', 'Exit'), function () {
        D.exit();
        cocoa('deckDidExit');
      }));
      document.body.appendChild(bar);
      if (state.role === 'presenter') {
        var notes = document.createElement('div');
        notes.id = 'vt-deck-notes';
        document.body.appendChild(notes);
      }
    }
    function removeChrome() {
      ['vt-deck-controls', 'vt-deck-notes', 'vt-deck-overview'].forEach(function (id) {
        var el = document.getElementById(id);
        if (el && el.parentNode) el.parentNode.removeChild(el);
      });
    }
    function updateChrome() {
      var list = sections();
      var counter = document.getElementById('vt-deck-counter');
      if (counter) counter.textContent = list.length ? (state.index + 1) + ' / ' + list.length : '';
      var notes = document.getElementById('vt-deck-notes');
      if (notes) {
        var info = slideInfoAt(state.index);
        notes.textContent = '';
        ((info && info.notes) || []).forEach(function (n) {
          var p = document.createElement('p');
          p.textContent = n;
          notes.appendChild(p);
        });
      }
    }

    // The slide drawn small: a copy at the frame's size, fully built, scaled into the tile.
    function thumbnail(section, frame, factor) {
      var thumb = document.createElement('span');
      thumb.className = 'vt-deck-thumb';
      thumb.style.cssText = 'display:block;position:relative;overflow:hidden;pointer-events:none;' +
        'width:' + Math.round(frame[0] * factor) + 'px;height:' + Math.round(frame[1] * factor) + 'px';
      var stage = document.createElement('span');
      stage.className = 'vt-deck-frame';
      stage.style.cssText = 'display:block;position:absolute;left:0;top:0;overflow:hidden;' +
        'width:' + frame[0] + 'px;height:' + frame[1] + 'px;transform:scale(' + factor + ');transform-origin:0 0;' +
        'background:var(--vt-deck-bg);color:var(--vt-deck-fg)';
      var copy = section.cloneNode(true);
      copy.classList.add('is-current');
      copy.classList.remove('is-past');
      copy.style.animation = 'none';
      [copy].concat(Array.prototype.slice.call(copy.querySelectorAll('[id]'))).forEach(function (el) {
        el.removeAttribute('id');
      });
      copy.querySelectorAll('.vt-deck-hidden-step').forEach(function (el) { el.classList.remove('vt-deck-hidden-step'); });
      stage.appendChild(copy);
      thumb.appendChild(stage);
      return thumb;
    }
    function toggleOverview() {
      var open = document.getElementById('vt-deck-overview');
      if (open) { open.parentNode.removeChild(open); pushState(); return; }
      var box = document.createElement('div');
      box.id = 'vt-deck-overview';
      box.setAttribute('aria-label', str('slideOverview', 'Slide overview'));
      var frame = size(), thumbWidth = 220, factor = thumbWidth / frame[0];
      sections().forEach(function (s, i) {
        var tile = document.createElement('button');
        tile.type = 'button';
        var heading = s.querySelector('h1, h2, h3, h4, h5, h6');
        tile.appendChild(thumbnail(s, frame, factor));
        var label = document.createElement('span');
        label.className = 'vt-deck-thumb-label';
        label.textContent = fill(str('slideNumber', 'Slide %ld'), i + 1) + ': ' +
          (heading ? heading.textContent.trim() : str('untitled', 'Untitled'));
        tile.appendChild(label);
        tile.addEventListener('click', function () {
          toggleOverview();
          var line = lineOf(i);
          cocoa('goToDeckLineFromPreview', line).then(function (r) {
            if (r === null && !window.Cocoa) D.goToLine(line, true);
          });
        });
        box.appendChild(tile);
      });
      document.body.appendChild(box);
      pushState();
    }

    D.enter = function (payload) {
      D.failure = '';
      var w = wrapper();
      if (!w || !document.body || !payload || typeof payload !== 'object') {
        D.failure = 'missing';
        return false;
      }
      var keepIndex = state ? state.index : 0;
      state = { payload: payload, index: keepIndex, role: payload.role || 'rehearsal',
                updateShown: state ? state.updateShown : false, scrollToEdit: !!payload.scrollToEdit };
      ensureStylesheet();
      ungroup(w);  // the deck lays out the wrapper's own sections
      document.body.classList.add('vt-deck');
      w.classList.add('vt-deck-frame');
      document.body.setAttribute('data-deck-role', state.role);
      document.body.setAttribute('data-deck-transition', payload.transition || 'none');
      document.body.setAttribute('data-ratio', payload.ratio === '4:3' ? '4:3' : '16:9');
      D.setLook(payload);
      sections().forEach(function (s, i) {
        s.removeAttribute('data-vt-prepared');
        applySlideLook(s, slideInfoAt(i));
      });
      buildChrome();
      if (!state.resize) {
        state.resize = function () { scale(); };
        window.addEventListener('resize', state.resize);
      }
      var list = sections();
      var start = Math.min(keepIndex, Math.max(0, list.length - 1));
      if (state.scrollToEdit) {
        var marker = w.querySelector('ins.diff-marker, #vtdiff, .vt-first-change');
        var holder = marker && marker.closest('section[data-vt-slide]');
        if (holder) start = list.indexOf(holder);
      }
      show(start, false);
      scale();
      // The slide on screen becomes the stored line.
      if (list.length) cocoa('deckDidShowLine', lineOf(state.index));
      return true;
    };
    D.exit = function () {
      removeChrome();
      if (document.body) {
        document.body.classList.remove('vt-deck');
        ['data-deck-role', 'data-deck-transition', 'data-deck-theme', 'data-deck-appearance',
         'data-ratio'].forEach(function (a) { document.body.removeAttribute(a); });
      }
      var w = wrapper();
      if (w) {
        w.classList.remove('vt-deck-frame');
        w.style.width = w.style.height = '';
        w.style.removeProperty('--vt-deck-scale');
      }
      sections().forEach(function (s) {
        s.classList.remove('is-current', 'is-past');
        s.querySelectorAll('[data-vt-step]').forEach(function (el) {
          el.classList.remove('is-shown', 'vt-deck-hidden-step');
        });
      });
      if (state && state.resize) window.removeEventListener('resize', state.resize);
      state = null;
    };
    D.isActive = function () { return !!state; };
    D.setLook = function (look) {
      if (!state || !look || !document.body) return;
      state.look = {
        theme: look.theme || 'standard', appearance: look.appearance || 'auto',
        themePick: look.themePick || '', appearancePick: look.appearancePick || '',
        themeDefault: look.themeDefault || look.theme || 'standard',
        appearanceDefault: look.appearanceDefault || look.appearance || 'auto'
      };
      document.body.setAttribute('data-deck-theme', state.look.theme);
      document.body.setAttribute('data-deck-appearance', state.look.appearance);
      var selects = document.querySelectorAll('#vt-deck-controls select');
      if (selects.length === 2) {
        selects[0].value = state.look.themePick;
        selects[1].value = state.look.appearancePick;
      }
    };
    D.setScrollToEdit = function (on) { if (state) state.scrollToEdit = !!on; };
    D.showUpdate = function (on) {
      if (!state) return;
      state.updateShown = !!on;
      var b = document.getElementById('vt-deck-update');
      if (b) b.style.display = on ? '' : 'none';
    };
    D.goToLine = function (line) {
      var i = indexForLine(line);
      return i >= 0 ? show(i, false) : false;
    };
    D.showFullyBuiltAtLine = function (line) {
      var i = indexForLine(line);
      return i >= 0 ? show(i, true) : false;
    };
    // One step forward: "step" (a build step shown), "next-slide" (the next slide shown) or ""
    // (nothing further). With onlySteps, slides are never left: "" at the last step.
    D.next = function (onlySteps) {
      var list = sections();
      if (!state || !list.length) return '';
      var section = list[state.index];
      prepareSteps(section, slideInfoAt(state.index));
      if (shownStep(section) < stepCount(section)) {
        showSteps(section, shownStep(section) + 1);
        return 'step';
      }
      if (onlySteps || state.index + 1 >= list.length) return '';
      show(state.index + 1, false);
      return 'next-slide';
    };
    D.previous = function () {
      var list = sections();
      if (!state || !list.length) return '';
      var section = list[state.index];
      if (shownStep(section) > 0) {
        showSteps(section, shownStep(section) - 1);
        return 'step';
      }
      if (state.index === 0) return '';
      show(state.index - 1, true);
      return 'previous-slide';
    };
    D.slideIndex = function () { return state && sections().length ? state.index : ''; };
    D.currentStep = function () {
      var s = sections()[state ? state.index : -1];
      return s ? shownStep(s) : 0;
    };
    D.overviewOpen = function () { return !!document.getElementById('vt-deck-overview'); };
    D.slideCount = function () { return sections().length; };

    function styleText() {
      var css = '';
      document.querySelectorAll('head style').forEach(function (el) { css += el.textContent + '\n'; });
      for (var i = 0; i < document.styleSheets.length; i++) {
        var sheet = document.styleSheets[i];
        if (!sheet.href || (sheet.ownerNode && sheet.ownerNode.id === 'vt-deck-stylesheet')) continue;
        if (/\/syntax\/[^\/]+\.css/.test(sheet.href)) continue;
        try {
          for (var r = 0; r < sheet.cssRules.length; r++) css += sheet.cssRules[r].cssText + '\n';
        } catch (e) {}
      }
      return css;
    }
    // The slides as the player and the print page take them: every step shown, no state.
    function cleanSlides() {
      return sections().map(function (s) {
        var c = s.cloneNode(true);
        c.classList.remove('is-current', 'is-past');
        c.removeAttribute('data-vt-prepared');
        c.removeAttribute('data-vt-shown');
        c.querySelectorAll('[data-vt-step]').forEach(function (el) {
          el.classList.remove('is-shown', 'vt-deck-hidden-step');
        });
        return c;
      });
    }

    // The print page is loaded by another view, at another address: it may reach none of the
    // preview's. Addresses of this page's own become paths from the root, which the print
    // page's address completes; its style sheets are written out whole.
    function ownPath(address, base) {
      try {
        var u = new URL(address, base || document.baseURI);
        return u.origin === location.origin && u.origin !== 'null' ? u.pathname + u.search + u.hash : u.href;
      } catch (e) { return address; }
    }
    function sheetText(sheet) {
      var css = '';
      try {
        for (var r = 0; r < sheet.cssRules.length; r++) css += sheet.cssRules[r].cssText + '\n';
      } catch (e) { return null; }
      return css.replace(/url\(\s*(['"]?)([^'")]*)\1\s*\)/g, function (all, q, u) {
        if (!u || /^(data:|#)/i.test(u)) return all;
        return 'url("' + ownPath(u, sheet.href || document.baseURI).replace(/"/g, '%22') + '")';
      }).replace(/<\/(style)/gi, '<\\/$1');
    }
    function printStyles() {
      var out = '';
      document.querySelectorAll('head style, head link[rel~="stylesheet"]').forEach(function (el) {
        var text = el.sheet ? sheetText(el.sheet) : null;
        if (text !== null) out += '<style>\n' + text + '</style>\n';
        else if (el.tagName === 'STYLE') out += el.outerHTML + '\n';
      });
      return out;
    }
    function ownAddresses(slide) {
      slide.querySelectorAll('[src], [poster], [srcset]').forEach(function (el) {
        ['src', 'poster'].forEach(function (name) {
          var v = el.getAttribute(name);
          if (v && !/^(data:|blob:|#)/i.test(v)) el.setAttribute(name, ownPath(v));
        });
        if (el.hasAttribute('srcset')) el.removeAttribute('srcset');
      });
      return slide;
    }

    // The page the native side prints: one slide a page, each page width x height points.
    D.pdfHTML = function () {
      var list = sections();
      if (!state || !list.length) return null;
      list.forEach(function (s, i) { prepareSteps(s, slideInfoAt(i)); });
      var box = size();
      var body = document.body;
      var pages = cleanSlides().map(function (c) {
        c.classList.add('is-current');
        c.querySelectorAll('[data-vt-step]').forEach(function (el) { el.classList.add('is-shown'); });
        return '<div class="vt-deck-pdf-page"><div class="vt-deck-frame vt-deck-pdf-frame">' +
          ownAddresses(c).outerHTML + '</div></div>';
      }).join('\n');
      var base = resourceBase();
      var deckSheet = document.getElementById('vt-deck-stylesheet');
      var html = '<!DOCTYPE html>\n<html><head><meta charset="utf-8">\n' +
        '<base href="' + ownPath(document.baseURI).replace(/"/g, '&quot;') + '">\n' + printStyles() +
        (base && !(deckSheet && deckSheet.sheet) ? '<link rel="stylesheet" href="' + ownPath(base) + 'deck.css">\n' : '') +
        '<style>@page{size:' + box[0] + 'pt ' + box[1] + 'pt;margin:0}' +
        'html,body{margin:0;padding:0}' +
        '.vt-deck-pdf-page{width:' + box[0] + 'pt;height:' + box[1] + 'pt;overflow:hidden;' +
        'break-after:page;page-break-after:always;position:relative}' +
        '.vt-deck-pdf-page:last-child{break-after:auto;page-break-after:auto}' +
        'body.vt-deck .vt-deck-pdf-frame{position:absolute;left:0;top:0;width:' + box[0] + 'px;height:' +
        box[1] + 'px;transform:scale(' + (4 / 3) + ');transform-origin:0 0}</style>\n' +
        '<script>window.vtShowDeckPdfPage=function(i){var p=document.querySelectorAll(' +
        '".vt-deck-pdf-page");return (i>=0&&i<p.length)?"page-"+i:"";};<\/script>\n' +
        '</head><body class="vtdeck vt-deck vt-deck-print" data-deck-theme="' +
        (body.getAttribute('data-deck-theme') || 'standard') + '" data-deck-appearance="' +
        (body.getAttribute('data-deck-appearance') || 'auto') + '" data-ratio="' +
        (box[0] === 1024 ? '4:3' : '16:9') + '">\n' + pages + '\n</body></html>';
      return { html: html, pages: list.length, width: box[0], height: box[1] };
    };
    // The slides and styles the stand-alone player page is made of.
    D.exportFragment = function () {
      var list = sections();
      if (!state || !list.length) return null;
      list.forEach(function (s, i) { prepareSteps(s, slideInfoAt(i)); });
      var look = state.look || {};
      return {
        slides: cleanSlides().map(function (c) { return c.outerHTML; }).join('\n'),
        style: styleText(),
        hasHighlight: !!wrapper().querySelector('.hljs, pre code[class*="language-"]'),
        hasKatex: !!wrapper().querySelector('.katex'),
        hasMathJax: !!wrapper().querySelector('mjx-container, .MathJax'),
        appearance: look.appearance || 'auto',
        ratio: state.payload.ratio === '4:3' ? '4:3' : '16:9',
        theme: look.theme || 'standard',
        transition: state.payload.transition || 'none',
        overviewLabel: str('slideOverview', 'Slide overview')
      };
    };
    return D;
  })();

  // ---- Teleprompter: the page as a scrolling script with its own controls (play, pause,
  // rewind, slower, faster, record, follow voice, exit). Play and pause also drive a take the
  // native side armed; the native side follows the reader's voice through Vantry.followVoice. ----
  if (!Vantry.util.isHorizontal) {
    // The page scrolls sideways: a vertical writing mode, or content wider than the window
    // with nothing to scroll down.
    Vantry.util.isHorizontal = function () {
      var root = document.scrollingElement || document.documentElement;
      var body = document.body;
      if (!root || !body) return false;
      if (Vantry.pager && Vantry.pager.active) return true;  // book mode turns pages sideways
      var mode = (window.getComputedStyle(body).writingMode || '') + ' ' +
        (window.getComputedStyle(root).writingMode || '');
      if (/vertical|sideways/.test(mode)) return true;
      return root.scrollWidth > root.clientWidth + 1 && root.scrollHeight <= root.clientHeight + 1;
    };
  }

  Vantry.teleprompter = (function () {
    var T = { failure: '' };
    var on = false, playing = false, speed = 40, last = 0, frame = 0;
    var elapsedMs = 0, bar = null, countdownTimer = 0;
    // The take: settings from the native prompt, armed once the native side says so.
    var take = { settings: null, armed: false, recording: false, writing: false };

    function text(key, fallback) {
      var l10n = Vantry.config && Vantry.config.teleprompterL10n;
      return (l10n && typeof l10n[key] === 'string' && l10n[key]) ? l10n[key] : fallback;
    }
    function root() { return document.scrollingElement || document.documentElement; }
    function atEnd() { var r = root(); return r.scrollTop + r.clientHeight >= r.scrollHeight - 1; }
    function button(action, label) {
      var b = document.createElement('button');
      b.type = 'button';
      b.setAttribute('data-tp', action);
      b.textContent = label;
      b.addEventListener('click', function (e) { e.preventDefault(); T.control(action); });
      return b;
    }
    function clock(ms) {
      var s = Math.floor(ms / 1000);
      return Math.floor(s / 60) + ':' + ('0' + (s % 60)).slice(-2);
    }
    function render() {
      if (!bar) return;
      var get = function (a) { return bar.querySelector('[data-tp="' + a + '"]'); };
      get('play').textContent = playing ? text('pause', 'Pause') : text('play', 'Play');
      get('record').textContent = take.recording ? text('stopRecording', 'Stop Recording') : text('record', 'Record');
      var following = Vantry.followVoice && Vantry.followVoice.listening();
      get('follow').textContent = following ? text('followStop', 'Stop Follow Voice') : text('follow', 'Follow Voice');
      var status = bar.querySelector('.vt-tp-status');
      status.textContent = take.recording && !take.writing ? text('recordingPaused', 'Recording Paused') : '';
      bar.querySelector('.vt-tp-elapsed').textContent = text('elapsed', 'Elapsed') + ' ' + clock(elapsedMs);
      document.body.classList.toggle('vt-tp-recording', take.recording && take.writing);
    }
    function build() {
      bar = document.createElement('div');
      bar.id = 'vt-teleprompter-controls';
      bar.setAttribute('role', 'toolbar');
      bar.setAttribute('aria-label', text('name', 'Teleprompter'));
      bar.style.cssText = 'position:fixed;top:0;left:0;right:0;z-index:99997;display:flex;gap:.4em;' +
        'align-items:center;padding:.4em;background:rgba(0,0,0,.8);color:#fff;font:13px sans-serif';
      [['play', text('play', 'Play')], ['rewind', text('rewind', 'Rewind')], ['slower', text('slower', 'Slower')],
       ['faster', text('faster', 'Faster')], ['record', text('record', 'Record')],
       ['follow', text('follow', 'Follow Voice')], ['exit', text('exit', 'Exit')]].forEach(function (b) {
        bar.appendChild(button(b[0], b[1]));
      });
      var status = document.createElement('span');
      status.className = 'vt-tp-status';
      var elapsed = document.createElement('span');
      elapsed.className = 'vt-tp-elapsed';
      bar.appendChild(status);
      bar.appendChild(elapsed);
      document.body.appendChild(bar);
      styleOnce('vt-teleprompter-style', 'body.vt-teleprompter{background:#000;color:#fff}' +
        'body.vt-teleprompter #wrapper{font-size:2.4em;line-height:1.5;padding:40vh 8% 60vh}' +
        // The script fits the window's width: no style's fixed width, no line wider than it.
        'body.vt-teleprompter{overflow-x:hidden}' +
        'body.vt-teleprompter #wrapper{box-sizing:border-box;width:auto!important;max-width:100%!important;' +
        'margin:0!important;overflow-wrap:anywhere}' +
        'body.vt-teleprompter #wrapper *{max-width:100%;box-sizing:border-box}' +
        'body.vt-teleprompter #wrapper pre,body.vt-teleprompter #wrapper code{white-space:pre-wrap}' +
        // Code keeps its box in the teleprompter's colours: the style's light code background
        // would leave white letters unreadable.
        'body.vt-teleprompter #wrapper pre,body.vt-teleprompter #wrapper code{background:#262626!important;' +
        'color:#fff!important;border-color:#555!important}' +
        'body.vt-teleprompter #wrapper pre code{background:transparent!important}' +
        'body.vt-teleprompter #wrapper pre *,body.vt-teleprompter #wrapper code *{color:inherit!important}' +
        'body.vt-teleprompter #wrapper table{display:block;overflow-x:auto}' +
        'body.vt-tp-recording #vt-teleprompter-controls{border-bottom:3px solid #d33}' +
        '#vt-teleprompter-countdown{position:fixed;top:40%;left:0;right:0;text-align:center;' +
        'font:bold 6em sans-serif;color:#fff;z-index:99998}');
      render();
    }
    // The scroll position as a fraction: a frame moves the page by less than a pixel, which
    // the page's own whole-pixel position would drop.
    var position = 0;
    function tick(now) {
      frame = 0;
      if (!on || !playing) return;
      var dt = last ? Math.min(now - last, 100) : 0;
      last = now;
      var r = root();
      if (Math.abs(r.scrollTop - position) >= 1) position = r.scrollTop;  // moved by the reader
      position += speed * dt / 1000;
      var before = r.scrollTop;
      r.scrollTop = Math.floor(position);
      // The clock runs while the script moves.
      if (r.scrollTop !== before || elapsedMs > 0) elapsedMs += dt;
      render();
      if (atEnd()) { T.reachedEnd(); return; }
      frame = window.requestAnimationFrame(tick);
    }

    T.isActive = function () { return on; };
    T.isPlaying = function () { return playing; };
    T.speed = function () { return speed; };
    T.take = function () { return { armed: take.armed, recording: take.recording, writing: take.writing }; };
    T.enter = function () {
      if (Vantry.util.isHorizontal()) { T.failure = 'horizontal'; return false; }
      if (!document.body || !document.getElementById('wrapper')) { T.failure = 'missing'; return false; }
      T.failure = '';
      // The contents panel would cover the script.
      if (Vantry.toc && Vantry.toc.showing) Vantry.toc.hide();
      var reading = readingElement();
      if (!bar || !document.body.contains(bar)) build();
      on = true;
      document.body.classList.add('vt-teleprompter');
      // The larger text moves everything: the block that was at the top of the view is brought
      // to the reading line, where the script's first line starts.
      if (reading) {
        var line = parseFloat(window.getComputedStyle(document.getElementById('wrapper')).paddingTop) || 0;
        root().scrollTop += reading.getBoundingClientRect().top - line;
      }
      position = root().scrollTop;
      render();
      return true;
    };
    // The first block of the page whose bottom is below the top of the view.
    function readingElement() {
      var wrapper = document.getElementById('wrapper');
      if (!wrapper || root().scrollTop <= 0) return null;
      var blocks = wrapper.querySelectorAll('h1,h2,h3,h4,h5,h6,p,li,pre,blockquote,table,figure,img,hr,dt,dd');
      for (var i = 0; i < blocks.length; i++) {
        var rect = blocks[i].getBoundingClientRect();
        if (rect.height > 0 && rect.bottom > 1) return blocks[i];
      }
      return null;
    }
    T.readingElement = readingElement;
    T.exit = function () {
      if (!on) return;
      T.pause();
      if (take.recording) T.finishRecording();
      if (Vantry.followVoice && Vantry.followVoice.listening()) cocoa('stopFollowingVoice');
      on = false;
      if (bar && bar.parentNode) bar.parentNode.removeChild(bar);
      var style = document.getElementById('vt-teleprompter-style');
      if (style) style.parentNode.removeChild(style);
      bar = null;
      document.body.classList.remove('vt-teleprompter', 'vt-tp-recording');
      cocoa('teleprompterDidExit');
    };
    T.play = function () {
      if (!on) return;
      if (atEnd()) root().scrollTop = 0;
      position = root().scrollTop;
      playing = true;
      last = 0;
      if (take.recording && take.armed) { take.writing = true; cocoa('resumeTeleprompterRecording'); }
      if (!frame) frame = window.requestAnimationFrame(tick);
      render();
    };
    T.pause = function () {
      playing = false;
      if (frame) { window.cancelAnimationFrame(frame); frame = 0; }
      if (take.recording && take.writing) { take.writing = false; cocoa('pauseTeleprompterRecording'); }
      render();
    };
    T.reachedEnd = function () {
      T.pause();
      if (take.recording && take.settings && take.settings.endAtEnd) T.finishRecording();
    };
    T.control = function (action) {
      switch (action) {
        case 'play': if (playing) T.pause(); else T.play(); break;
        case 'rewind': root().scrollTop = 0; elapsedMs = 0; render(); break;
        case 'slower': speed = Math.max(5, Math.round(speed / 1.25)); break;
        case 'faster': speed = Math.min(400, Math.round(speed * 1.25)); break;
        case 'record': if (take.recording) T.finishRecording(); else cocoa('promptTeleprompterRecording'); break;
        case 'follow': cocoa('toggleFollowVoiceFromPreview'); break;
        case 'exit': T.exit(); break;
      }
    };
    // The take's settings from the native prompt: count down, then ask to arm.
    T.applyRecordingSettings = function (settings) {
      take.settings = settings && typeof settings === 'object' ? settings : {};
      take.recording = true;
      take.armed = false;
      take.writing = false;
      var left = Math.max(0, Math.floor(Number(take.settings.countdown) || 0));
      var shown = document.getElementById('vt-teleprompter-countdown');
      if (countdownTimer) { window.clearInterval(countdownTimer); countdownTimer = 0; }
      function arm() {
        if (shown && shown.parentNode) shown.parentNode.removeChild(shown);
        if (take.recording) cocoa('startTeleprompterRecording');
      }
      if (!left) { arm(); render(); return; }
      if (!shown) {
        shown = document.createElement('div');
        shown.id = 'vt-teleprompter-countdown';
        document.body.appendChild(shown);
      }
      shown.textContent = String(left);
      countdownTimer = window.setInterval(function () {
        left -= 1;
        if (left > 0) { shown.textContent = String(left); return; }
        window.clearInterval(countdownTimer);
        countdownTimer = 0;
        arm();
      }, 1000);
      render();
    };
    // Armed: the take starts the way the prompt chose.
    T.sync = function () {
      if (!take.recording) return;
      take.armed = true;
      var start = take.settings && take.settings.start;
      if (start === 'voice') {
        take.writing = true;
        cocoa('resumeTeleprompterRecording');
        if (!(Vantry.followVoice && Vantry.followVoice.listening())) cocoa('toggleFollowVoiceFromPreview');
      } else if (start === 'manual') {
        take.writing = true;
        cocoa('resumeTeleprompterRecording');
      } else {
        T.play();
      }
      render();
    };
    T.recordingFailed = function () {
      take.recording = take.armed = take.writing = false;
      render();
    };
    T.finishRecording = function () {
      if (!take.recording) return;
      take.recording = take.armed = take.writing = false;
      if (countdownTimer) { window.clearInterval(countdownTimer); countdownTimer = 0; }
      cocoa('finishTeleprompterRecording');
      render();
    };
    T.refresh = render;
    return T;
  })();

  // ---- Follow voice: each transcript's last words are looked for in the script ahead of the
  // reader's place; a match moves the place there and scrolls it into the reading line. ----
  Vantry.followVoice = (function () {
    var F = {};
    var words = [], place = 0, started = false, listening = false, transcript = '';
    var AHEAD = 80;

    function norm(w) {
      return String(w).toLowerCase().replace(/[\u2019']/g, '').replace(/[^0-9a-z\u00c0-\u024f]+/g, '');
    }
    function collect() {
      var list = [];
      var wrapper = document.getElementById('wrapper');
      if (!wrapper) return list;
      var walker = document.createTreeWalker(wrapper, NodeFilter.SHOW_TEXT, null);
      for (var node = walker.nextNode(); node; node = walker.nextNode()) {
        var parent = node.parentElement;
        if (parent && parent.closest && parent.closest('script,style,#vt-teleprompter-controls')) continue;
        var re = /\S+/g, m;
        while ((m = re.exec(node.nodeValue))) {
          var n = norm(m[0]);
          if (n) list.push({ word: n, node: node, offset: m.index, length: m[0].length });
        }
      }
      return list;
    }
    function top(entry) {
      var range = document.createRange();
      range.setStart(entry.node, entry.offset);
      range.setEnd(entry.node, entry.offset + entry.length);
      var rect = range.getBoundingClientRect();
      return rect.top;
    }
    // The first word at or below the top third of the window: where the reader starts.
    function placeAtScroll() {
      var line = window.innerHeight / 3;
      for (var i = 0; i < words.length; i++) if (top(words[i]) >= line - 1) return i;
      return words.length;
    }
    function scrollTo(index) {
      if (index < 0 || index >= words.length) return;
      var r = document.scrollingElement || document.documentElement;
      var delta = top(words[index]) - window.innerHeight / 3;
      r.scrollTop += delta;
    }
    // The best place ahead for the spoken tail: most matching words, ending nearest.
    function match(tail) {
      var best = -1, bestScore = 0, end = Math.min(words.length, place + AHEAD);
      for (var i = place; i < end; i++) {
        if (words[i].word !== tail[tail.length - 1]) continue;
        var score = 0;
        for (var k = 0; k < tail.length && i - k >= 0; k++) if (words[i - k].word === tail[tail.length - 1 - k]) score++;
        if (score > bestScore) { bestScore = score; best = i; }
      }
      var needed = tail.length >= 2 ? 2 : 1;
      return bestScore >= needed ? best : -1;
    }

    F.start = function () {
      var tp = Vantry.teleprompter;
      if (!tp || !tp.isActive() || Vantry.util.isHorizontal()) return false;
      words = collect();
      if (!words.length) return false;
      place = Math.min(placeAtScroll(), words.length - 1);
      transcript = '';
      started = true;
      return true;
    };
    F.setListening = function (value) {
      listening = !!value && started;
      if (Vantry.teleprompter) Vantry.teleprompter.refresh();
    };
    F.listening = function () { return listening; };
    F.place = function () { return place; };
    F.accept = function (text) {
      var tp = Vantry.teleprompter;
      if (!started || !tp || !tp.isActive()) return false;
      transcript = String(text || '');
      var spoken = transcript.split(/\s+/).map(norm).filter(function (w) { return w; });
      if (spoken.length) {
        var found = match(spoken.slice(-4));
        if (found >= 0) {
          place = found + 1;
          scrollTo(Math.min(found, words.length - 1));
        }
      }
      // The end of the script ends following.
      return place < words.length;
    };
    F.resetTranscript = function () { transcript = ''; };
    F.stop = function () {
      started = false;
      listening = false;
      if (Vantry.teleprompter) Vantry.teleprompter.refresh();
    };
    return F;
  })();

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
    // would put it over the letters). Measured all at once, then moved: two layouts in all.
    function placeDiffMarkers() {
      var root = wrapper();
      var list = root ? root.querySelectorAll('ins.diff-marker') : [];
      if (!list.length) return;
      var box = root.getBoundingClientRect();
      var margin = Math.max(2, box.left + (parseFloat(getComputedStyle(root).paddingLeft) || 0) - 24);
      var at = [];
      list.forEach(function (m) { m.style.marginLeft = '0px'; });
      list.forEach(function (m) {
        var r = m.getBoundingClientRect();
        at.push(r.width || r.height ? r.left : null);
      });
      list.forEach(function (m, i) {
        m.style.marginLeft = at[i] === null ? '' : Math.round(margin - at[i]) + 'px';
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

  // ---- Settings that act on the rendered text: each block's direction from its own text,
  // footnotes shown beside their reference, and the link check of a newly loaded page ----
  Vantry.pageSettings = (function () {
    var S = {};
    styleOnce('vt-page-settings-css',
      // A block's first strong character sets its direction, as dir="auto" would, without
      // touching the page's elements.
      'html.vt-detect-rtl #wrapper :is(p,li,h1,h2,h3,h4,h5,h6,blockquote,dt,dd,td,th,figcaption)' +
      '{unicode-bidi:plaintext;text-align:start}' +
      '#vt-footnote-popover{position:absolute;z-index:99995;max-width:28em;padding:.5em .75em;' +
      'font-size:.9em;line-height:1.4;color:#222;background:#fffef6;border:1px solid #ccc;' +
      'border-radius:4px;box-shadow:0 2px 8px rgba(0,0,0,.2)}' +
      '#vt-footnote-popover p{margin:.3em 0}' +
      '#vt-header-link{position:absolute;display:none;z-index:99994;padding:0 .2em;color:#999;' +
      'text-decoration:none;font:bold 1em sans-serif;cursor:pointer}#vt-header-link:hover{color:#59beda}' +
      '#vt-selection-count{position:fixed;right:8px;bottom:8px;z-index:99993;display:none;' +
      'padding:2px 8px;font:12px sans-serif;color:#fff;background:rgba(0,0,0,.65);border-radius:10px}' +
      '@media print{#vt-header-link,#vt-selection-count{display:none!important}}' +
      // "fixOrphans": no heading ends a printed page, and no paragraph leaves a single line
      // behind or ahead of a page break.
      '@media print{html.vt-fix-orphans #wrapper :is(h1,h2,h3,h4,h5,h6){break-after:avoid;' +
      'page-break-after:avoid}html.vt-fix-orphans #wrapper :is(p,li,dd,blockquote){orphans:3;widows:3}}' +
      '@media print{#vt-footnote-popover{display:none!important}}');

    S.apply = function () {
      document.documentElement.classList.toggle('vt-detect-rtl', !!Vantry.config.detectRTL);
      document.documentElement.classList.toggle('vt-fix-orphans', !!Vantry.config.fixOrphans);
      S.keepHeadingEnds();
      if (Vantry.config.disablePopover) S.hideFootnote();
      if (!Vantry.config.showHeaderLinkIcons && S.hideHeaderLink) S.hideHeaderLink();
      if (S.selectionWordCount) S.selectionWordCount();
    };

    // The note a reference points to: MultiMarkdown's "#fn:…" and the "#fn-…"/"#fn…" forms of
    // other processors, inside the page's notes list.
    function noteFor(link) {
      var href = link.getAttribute('href') || '';
      if (!/^#fn/.test(href)) return null;
      var id;
      try { id = decodeURIComponent(href.slice(1)); } catch (e) { id = href.slice(1); }
      var note = document.getElementById(id);
      if (!note || !note.closest('.footnotes, [data-footnotes], .footnote-definition, section.footnotes')) return null;
      return note;
    }
    var hideTimer = null, shownFor = null;
    S.hideFootnote = function () {
      if (hideTimer) { clearTimeout(hideTimer); hideTimer = null; }
      var pop = document.getElementById('vt-footnote-popover');
      if (pop) pop.parentNode.removeChild(pop);
      shownFor = null;
    };
    S.showFootnote = function (link) {
      var note = link && noteFor(link);
      if (!note || Vantry.config.disablePopover || !document.body) return false;
      if (hideTimer) { clearTimeout(hideTimer); hideTimer = null; }
      if (shownFor === link) return true;
      S.hideFootnote();
      var pop = document.createElement('div');
      pop.id = 'vt-footnote-popover';
      pop.setAttribute('role', 'tooltip');
      var copy = note.cloneNode(true);
      copy.removeAttribute('id');
      copy.querySelectorAll('[id]').forEach(function (el) { el.removeAttribute('id'); });
      copy.querySelectorAll('a.reversefootnote, a.footnote-backref, a[data-footnote-backref]')
        .forEach(function (a) { a.parentNode.removeChild(a); });
      while (copy.firstChild) pop.appendChild(copy.firstChild);
      pop.addEventListener('mouseenter', function () { if (hideTimer) { clearTimeout(hideTimer); hideTimer = null; } });
      pop.addEventListener('mouseleave', laterHide);
      document.body.appendChild(pop);
      var r = link.getBoundingClientRect();
      var left = Math.max(4, Math.min(r.left + window.scrollX,
        window.scrollX + document.documentElement.clientWidth - pop.offsetWidth - 4));
      pop.style.left = left + 'px';
      pop.style.top = (r.bottom + window.scrollY + 4) + 'px';
      shownFor = link;
      return true;
    };
    function laterHide() {
      if (hideTimer) clearTimeout(hideTimer);
      hideTimer = setTimeout(S.hideFootnote, 300);
    }
    function referenceOf(target) {
      return target && target.closest ? target.closest('#wrapper a[href^="#fn"]') : null;
    }
    document.addEventListener('mouseover', function (e) {
      var link = referenceOf(e.target);
      if (link) S.showFootnote(link);
    });
    document.addEventListener('mouseout', function (e) {
      if (referenceOf(e.target)) laterHide();
    });
    document.addEventListener('keydown', function (e) { if (e.key === 'Escape') S.hideFootnote(); });
    window.addEventListener('scroll', function () { if (shownFor) laterHide(); }, { passive: true });

    // "fixWidows": a heading's last two words are joined by a no-break space, so its last line
    // never holds one word alone. The space taken is remembered on the text node, and put back
    // when the setting goes off.
    var joined = [];
    S.keepHeadingEnds = function () {
      var on = !!Vantry.config.fixWidows;
      joined = joined.filter(function (t) {
        if (on && t.isConnected && t.vtJoinedAt !== undefined && t.data.charAt(t.vtJoinedAt) === '\u00A0')
          return true;
        if (t.vtJoinedAt !== undefined && t.data.charAt(t.vtJoinedAt) === '\u00A0')
          t.data = t.data.slice(0, t.vtJoinedAt) + t.vtJoinedSpace + t.data.slice(t.vtJoinedAt + 1);
        delete t.vtJoinedAt;
        return false;
      });
      if (!on) return 0;
      var root = document.getElementById('wrapper');
      if (!root) return 0;
      var count = 0;
      root.querySelectorAll('h1,h2,h3,h4,h5,h6').forEach(function (h) {
        // The heading's last text, unless it is code.
        var walker = document.createTreeWalker(h, NodeFilter.SHOW_TEXT), last = null, t;
        while ((t = walker.nextNode())) if (/\S/.test(t.data)) last = t;
        if (!last || last.vtJoinedAt !== undefined || (last.parentElement && last.parentElement.closest('code')))
          return;
        var m = /(\S)([ \t]+)(\S+)\s*$/.exec(last.data);
        if (!m) return;
        var at = m.index + 1;
        last.vtJoinedSpace = last.data.slice(at, at + m[2].length);
        last.data = last.data.slice(0, at) + '\u00A0' + last.data.slice(at + m[2].length);
        last.vtJoinedAt = at;
        joined.push(last);
        count++;
      });
      return count;
    };

    // "showHeaderLinkIcons": one link mark beside the heading under the pointer (the page's
    // elements stay as rendered); a click brings the heading to the top of the view.
    var headerMark = null, markedHeading = null;
    function headingOf(target) {
      var h = target && target.closest ? target.closest('#wrapper :is(h1,h2,h3,h4,h5,h6)[id]') : null;
      return h && h.id ? h : null;
    }
    S.hideHeaderLink = function () {
      if (headerMark) headerMark.style.display = 'none';
      markedHeading = null;
    };
    S.showHeaderLink = function (heading) {
      if (!Vantry.config.showHeaderLinkIcons || !heading || !document.body) return false;
      if (!headerMark) {
        headerMark = document.createElement('a');
        headerMark.id = 'vt-header-link';
        headerMark.textContent = '\u00B6';
        headerMark.setAttribute('aria-hidden', 'true');
        headerMark.addEventListener('click', function (e) {
          e.preventDefault();
          e.stopPropagation();
          if (markedHeading && markedHeading.isConnected) markedHeading.scrollIntoView({ block: 'start' });
        });
        headerMark.addEventListener('mouseleave', function (e) {
          if (!headingOf(e.relatedTarget)) S.hideHeaderLink();
        });
        document.body.appendChild(headerMark);
      }
      var r = heading.getBoundingClientRect();
      headerMark.setAttribute('href', '#' + heading.id);
      headerMark.style.display = 'block';
      headerMark.style.top = (r.top + window.scrollY + Math.max(0, (r.height - headerMark.offsetHeight) / 2)) + 'px';
      // In the margin before the heading, or after its text when the margin has no room.
      var left = r.left - headerMark.offsetWidth - 4;
      if (left < 0) {
        var text = document.createRange();
        text.selectNodeContents(heading);
        left = text.getBoundingClientRect().right + 4;
      }
      headerMark.style.left = (left + window.scrollX) + 'px';
      markedHeading = heading;
      return true;
    };
    document.addEventListener('mouseover', function (e) {
      var h = headingOf(e.target);
      if (h) S.showHeaderLink(h);
      else if (markedHeading && e.target !== headerMark) S.hideHeaderLink();
    });

    // "showSelectionWordCount": the number of words selected in the page, in a corner badge.
    var countBadge = null, countQueued = false;
    S.selectionWordCount = function () {
      countQueued = false;
      var sel = window.getSelection ? window.getSelection() : null;
      var root = document.getElementById('wrapper');
      var text = '';
      if (Vantry.config.showSelectionWordCount && sel && sel.rangeCount && !sel.isCollapsed && root &&
          root.contains(sel.getRangeAt(0).commonAncestorContainer))
        text = String(sel);
      var words = text.trim() ? text.trim().split(/\s+/).length : 0;
      if (!words) {
        if (countBadge) countBadge.style.display = 'none';
        return 0;
      }
      if (!countBadge && document.body) {
        countBadge = document.createElement('div');
        countBadge.id = 'vt-selection-count';
        document.body.appendChild(countBadge);
      }
      if (countBadge) {
        countBadge.textContent = words === 1 ? '1 word' : words + ' words';
        countBadge.style.display = 'block';
      }
      return words;
    };
    document.addEventListener('selectionchange', function () {
      if (countQueued || (!Vantry.config.showSelectionWordCount && !(countBadge && countBadge.style.display !== 'none')))
        return;
      countQueued = true;
      setTimeout(S.selectionWordCount, 100);
    });

    // A page loaded whole checks its web links once when "validateLinksOnLoad" is on; in-place
    // updates do not check again.
    var checkedThisLoad = false;
    function afterConfig() {
      S.apply();
      if (!checkedThisLoad && Vantry.config.validateLinksOnLoad && Vantry.url && Vantry.url.validateAll) {
        checkedThisLoad = true;
        Vantry.url.validateAll();
      }
    }
    var updateConfig = Vantry.config.update;
    Vantry.config.update = function (done) {
      return updateConfig(function (config) {
        afterConfig();
        if (typeof done === 'function') done(config);
      });
    };
    // An in-place update may take the shown note's reference away.
    Vantry.hooks.register('update', function () {
      S.keepHeadingEnds();
      if (shownFor && !shownFor.isConnected) S.hideFootnote();
      if (markedHeading && !markedHeading.isConnected) S.hideHeaderLink();
    });
    return S;
  })();

  // ---- Diagrams: Mermaid draws the page's diagrams once it has loaded and again after each
  // update; with the pan-zoom script beside it (the setting "panZoomMermaid") each diagram is
  // wrapped in a container with zoom buttons, its zoom kept across updates. The renderer and
  // the pan-zoom script come with the page script, in its world. ----
  (function () {
    function plain() {
      Vantry.mermaid.stashSources();
      Vantry.mermaid.initialize(false);
      var run = function () {
        try {
          Promise.resolve(Vantry.mermaid.run()).catch(function (e) { console.error('Mermaid render failed:', e); });
        } catch (e) { console.error('Mermaid render failed:', e); }
      };
      onLoad(run);
      Vantry.hooks.register('update', function () {
        Vantry.mermaid.prepareDiagramsForUpdate();
        Vantry.mermaid.initialize(false);
        return Vantry.mermaid.run();
      });
    }
    function panZoom() {
      var states = {};
      function wrap() {
        document.querySelectorAll('pre code.mermaid').forEach(function (code) {
          var pre = code.closest('pre');
          if (!pre || pre.closest('.diagram-container')) return;
          var box = document.createElement('div');
          box.className = 'diagram-container';
          pre.parentNode.insertBefore(box, pre);
          box.appendChild(pre);
        });
      }
      function clamp(s) { return Math.min(5, Math.max(0.5, s)); }
      function button(box, cls, label, text, fn) {
        var b = document.createElement('button');
        b.className = 'diagram-zoom-btn ' + cls;
        b.title = label;
        b.setAttribute('aria-label', label);
        b.textContent = text;
        b.addEventListener('click', fn);
        box.appendChild(b);
      }
      function apply(restore) {
        document.querySelectorAll('.diagram-container').forEach(function (box, index) {
          var svg = box.querySelector('svg');
          if (!svg || box.dataset.panzoomInit) return;
          var pre = svg.closest('pre');
          if (pre && pre.parentNode === box) {
            box.appendChild(svg);
            pre.remove();
          }
          if (typeof window.Panzoom !== 'function') return;
          var pz = window.Panzoom(svg, { maxScale: 5, minScale: 0.5, step: 0.1 });
          var centre = function () {
            var r = box.getBoundingClientRect();
            return { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 };
          };
          button(box, 'diagram-zoom-out', 'Zoom out', '\u2212', function () {
            pz.zoomToPoint(clamp(pz.getScale() / 1.25), centre(), { animate: true });
          });
          button(box, 'diagram-zoom-in', 'Zoom in', '+', function () {
            pz.zoomToPoint(clamp(pz.getScale() * 1.25), centre(), { animate: true });
          });
          button(box, 'diagram-reset-zoom', 'Reset zoom', '\u27F2', function () { pz.reset(); });
          box.addEventListener('wheel', function (e) { if (e.metaKey) pz.zoomWithWheel(e); });
          svg.addEventListener('panzoomchange', function (e) {
            states[index] = { scale: e.detail.scale, x: e.detail.x, y: e.detail.y };
          });
          if (restore && restore[index]) {
            var s = restore[index];
            requestAnimationFrame(function () {
              requestAnimationFrame(function () { pz.zoom(s.scale); pz.pan(s.x, s.y); });
            });
          }
          box.dataset.panzoomInit = 'true';
        });
      }
      function render() {
        return new Promise(function (resolve, reject) {
          var t = setTimeout(function () { reject(new Error('Mermaid render timed out')); }, 20000);
          Promise.resolve(Vantry.mermaid.run()).then(function (v) { clearTimeout(t); resolve(v); },
            function (e) { clearTimeout(t); reject(e); });
        });
      }
      function clearFlags() {
        document.querySelectorAll('.diagram-container').forEach(function (b) { delete b.dataset.panzoomInit; });
      }
      wrap();
      Vantry.mermaid.stashSources();
      Vantry.mermaid.initialize(false);
      render().catch(function (e) { console.error('[mermaid-wrap]', e); }).then(function () { apply(null); });
      Vantry.hooks.register('update', function () {
        var saved = Object.assign({}, states);
        Vantry.mermaid.prepareDiagramsForUpdate();
        wrap();
        Vantry.mermaid.initialize(false);
        return Promise.resolve(Vantry.mermaid.run()).then(function () { clearFlags(); apply(saved); });
      });
      Vantry.hooks.register('mermaidRerender', function () {
        var saved = Object.assign({}, states);
        wrap();
        clearFlags();
        apply(saved);
      });
    }
    // The scripts that come with the page script run right after it: look once they are in.
    setTimeout(function () {
      if (!window.mermaid) return;
      if (typeof window.Panzoom === 'function') panZoom();
      else plain();
    }, 0);
  })();

  Object.defineProperty(window, 'Vantry', { value: Vantry, writable: false, configurable: false });
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', ready);
  else ready();
})(window, document);

/* The rest of a large page. A page served by the start of its body (a few screens) is ready
 * once those are parsed; the rest, fetched from the page's own address, comes as updates that
 * append it a run at a time, which the page takes after its first frame, one run a task, so
 * that it answers the reader between them.
 * Until then Vantry.farPart holds them, and whatever needs the whole text takes them all in
 * first: the page's calls for the window (find, export, print, headings, links, reading tools),
 * a click on a link, printing, a place further down. A save's update that changes only what is
 * in goes first, and the rest follows it; one that changes what is still to come drops that
 * rest: the page patches what it holds (often nothing) and takes the saved text's rest instead,
 * which the window serves from where the page's content ends (see anew). */
(function (window, document) {
  'use strict';
  var Vantry = window.Vantry;
  if (!Vantry || Vantry.farPart) return;
  var runs = [], takenBy = '', stepping = false;
  var channel = typeof MessageChannel === 'function' ? new MessageChannel() : null;
  // The note the window names the page served by its start with (the last one: the body's end).
  var notes = document.querySelectorAll('meta[name="vantry-far-part"]');
  var servedAs = notes.length ? notes[notes.length - 1].getAttribute('content') : null;
  // The text's end, served with a page served by its start (see showTail): taken out of the page
  // at once, kept until the rest is in or a save changes the text.
  var ahead = document.getElementById('vt-tail-ahead'), nodesAhead = 0;
  if (ahead) {
    ahead.parentNode.removeChild(ahead);
    ahead = servedAs !== null && notes[notes.length - 1].hasAttribute('data-rest') && ahead.content
      ? { content: ahead.content, before: String(ahead.getAttribute('data-before') || '').split(','),
          nodes: Number(ahead.getAttribute('data-nodes')) || 0 }
      : null;
    nodesAhead = ahead ? ahead.nodes : 0;
  }

  // The groups of runs taken in at once (all of them, or up to a place) are laid out as a
  // loading page's far runs are: marked for later (the engine skips them while out of view),
  // then a batch at a time once the runs are in. The first two groups, and groups laid out
  // before, stay as they are. A run that comes in by itself, one a task, is laid out in its own
  // frame, as the engine lays out a page it loads: laid out later instead, in batches of a
  // share of time each, the runs took twice as long in all.
  var GROUP = 'vt-group', LATER = 'vt-later', seen = typeof WeakSet === 'function' ? new WeakSet() : null;
  function seeNewGroups(defer) {
    var wrapper = document.getElementById('wrapper'), style = document.getElementById('vt-group-style');
    if (!wrapper || !style || !seen) return;
    if (defer && style.textContent.indexOf(LATER) < 0)
      style.textContent += GROUP + '.' + LATER + '{content-visibility:auto;contain-intrinsic-size:auto 3000px}';
    var index = 0;
    for (var k = wrapper.firstChild; k; k = k.nextSibling) {
      if (k.nodeType !== 1 || k.localName !== GROUP) continue;
      if (defer && index++ >= 2 && !seen.has(k)) k.classList.add(LATER);
      seen.add(k);
    }
  }
  // The runs' groups are then laid out as the page lays out its own runs left for later (see
  // Vantry.util.layOutLaterGroups): no batch starts while the rest is still to come.
  function layOutLater() {
    Vantry.util.layOutLaterGroups();
  }
  Vantry.util.holdLaterWhile(restToCome);

  // Each run is an update that appends its nodes: {source, generation, patch: {from, add, total,
  // generation}}, made on the page as the run before it leaves it. The window's updates are made
  // on the whole text (the generation and the node count of the page with every run in).
  // The update's hooks look at the whole page (its headings, markers, a search shown): after
  // every run that comes by itself they took a tenth of a large page's intake. Such a run holds
  // them while they ran less than HOOKS_EVERY_MS before and more runs follow; the last run, and
  // whatever ends the runs, runs them.
  var HOOKS_EVERY_MS = 1000, hooksAt = -Infinity, hooksHeld = false;
  var wholeGeneration = 0, wholeTotal = 0, inRun = false, applying = null;
  function applyRun(defer) {
    var run = runs.shift(), done = false;
    var hold = !defer && runs.length > 0 && performance.now() - hooksAt < HOOKS_EVERY_MS;
    drawnSinceRun = false;
    if (typeof window.requestAnimationFrame === 'function')
      window.requestAnimationFrame(function () { drawnSinceRun = true; });
    applying = run;
    inRun = true;
    // The update keeps the view where it is before it returns, which lays out what it put in:
    // the new groups are marked for later first.
    var see = function () { seeNewGroups(defer); };
    Vantry.main.patched = see;
    Vantry.main.holdHooks = hold;
    try { done = Vantry.main.updatePreview(run.update); } finally {
      inRun = false;
      applying = null;
      Vantry.main.patched = null;
      Vantry.main.holdHooks = false;
    }
    if (done && hold) hooksHeld = true;
    else if (done) {
      hooksHeld = false;
      hooksAt = performance.now();
    }
    // A run the page could not take (its content changed meanwhile) leaves the rest to the
    // next save, which then sends the whole text.
    if (done) see();
    if (!done) {
      runs = [];
      dropTail(null);
    }
    if (hooksHeld && !runs.length) {
      hooksHeld = false;
      hooksAt = performance.now();
      Vantry.hooks.run('update');
    }
    else if (run.marked && Vantry.document.scrollToDiff && !Vantry.config.includeMathJax &&
             !Vantry.config.includeKatex)
      Vantry.document.scrollToDiff();
  }
  // The runs taken at once (all, or those up to the node place upTo) go in as one update: one
  // parse, one settling of the groups, one pass of the update's hooks.
  function take(by, upTo) {
    if (inRun) return false;
    arrived();
    if (!runs.length) return false;
    if (!takenBy && upTo === undefined) takenBy = by;
    var count = 0;
    while (count < runs.length && !(upTo <= Number(runs[count].update.patch.total))) count++;
    if (count > 1) {
      runs.splice(0, count, joined(runs.slice(0, count)));
      count = 1;
    }
    if (count && runs.length) applyRun(true);
    if (!runs.length) {
      if (!takenBy) takenBy = by;
      layOutLater();
      if (performance.mark) performance.mark('vt-far-part-in');
      toTextEnd();
    }
    return true;
  }

  // Runs one after the other as one run.
  function joined(list) {
    var first = list[0].update, last = list[list.length - 1].update, add = 0, marked = false;
    var sources = list.map(function (run) {
      add += Number(run.update.patch.add);
      marked = marked || run.marked;
      return run.update.source;
    });
    var update = {};
    for (var key in first) update[key] = first[key];
    update.source = sources.join('');
    update.generation = last.generation;
    update.patch = { from: first.patch.from, remove: 0, add: add, total: first.patch.total,
                     generation: first.patch.generation };
    return { update: update, marked: marked };
  }

  // Past the last top-level node a patch of the window's touches (its ranges, the nodes it edits
  // or changes alike), in the whole page; -1 when it is not a patch of the whole page as the
  // window holds it, or names what this does not know. The last save's markers, taken out
  // first, make a patch of their own on the whole page, and the change is made on the page
  // without them.
  var patchKeys = { from: 1, remove: 1, add: 1, total: 1, generation: 1, ranges: 1, edits: 1, renumber: 1, values: 1 };
  function reachOf(update) {
    if (!update || !(Number(update.generation) >= 0)) return -1;
    var unmark = unmarkOf(update);
    if (!unmark) return reachOfPatch(update.patch, wholeGeneration, wholeTotal);
    var first = reachOfPatch(unmark.patch, wholeGeneration, wholeTotal);
    if (first < 0 || !(Number(unmark.generation) >= 0)) return -1;
    var shift = shiftOf(unmark.patch);
    var then = reachOfPatch(update.patch, Number(unmark.generation), wholeTotal + shift);
    if (then < 0) return -1;
    // A place past the markers' patch stood shift places away before it.
    var reach = Math.max(first, then, then - shift);
    return reach <= wholeTotal ? reach : -1;
  }
  // The markers an update takes out first (as the update takes them).
  function unmarkOf(update) {
    return update.patch && update.unmark && update.unmark.patch ? update.unmark : null;
  }
  // The top-level nodes a patch adds in all (less those it takes out).
  function shiftOf(p) {
    var ranges = Array.isArray(p.ranges) && (p.ranges.length || Array.isArray(p.edits)) ? p.ranges
      : [[p.from, p.remove, p.add]];
    var shift = 0;
    for (var i = 0; i < ranges.length; i++) shift += Number(ranges[i][2]) - Number(ranges[i][1]);
    return shift;
  }
  function reachOfPatch(p, generation, total) {
    if (!p || typeof p !== 'object' || Number(p.generation) !== generation || Number(p.total) !== total)
      return -1;
    for (var key in p) if (!patchKeys[key]) return -1;
    var reach = 0, i;
    var ranges = Array.isArray(p.ranges) && (p.ranges.length || Array.isArray(p.edits)) ? p.ranges
      : [[p.from, p.remove, p.add]];
    for (i = 0; i < ranges.length; i++) {
      if (!Array.isArray(ranges[i])) return -1;
      reach = Math.max(reach, Number(ranges[i][0]) + Number(ranges[i][1]));
    }
    if (Array.isArray(p.edits))
      for (i = 0; i < p.edits.length; i++) reach = Math.max(reach, Number(p.edits[i] && p.edits[i][0]) + 1);
    // Nodes changed alike: the first one's place, then the steps to the next.
    function lastOf(tops) {
      if (!Array.isArray(tops)) return NaN;
      var at = 0;
      for (var k = 0; k < tops.length; k++) at += Number(tops[k]);
      return tops.length ? at + 1 : 0;
    }
    if (p.renumber !== undefined) reach = Math.max(reach, lastOf(Array.isArray(p.renumber) ? p.renumber[4] : null));
    if (p.values !== undefined) {
      if (!Array.isArray(p.values)) return -1;
      for (i = 0; i < p.values.length; i++) reach = Math.max(reach, lastOf(p.values[i] && p.values[i][4]));
    }
    return reach >= 0 && reach <= total ? reach : -1;
  }
  // A save whose changes lie in the runs already in (or a few more, taken first) is applied on
  // the page as it is, its patch made on that; the runs still to come, their places moved by
  // what it added or took out, follow it after its frame.
  function applyAhead(update, reach, apply) {
    take('update', reach);
    if (!runs.length) return apply(update);
    var first = runs[0].update.patch, unmark = unmarkOf(update);
    // Made on what the page holds: the markers' patch (or the change) on it as it is, the
    // change on that without the markers.
    var p = update.patch, on = unmark ? unmark.patch : p, unmarkShift = unmark ? shiftOf(unmark.patch) : 0;
    var made = { generation: on.generation, total: on.total, changeTotal: p.total };
    on.generation = first.generation;
    on.total = first.total;
    if (unmark) p.total = Number(first.total) + unmarkShift;
    // What the update calls meanwhile (its base, its hooks) takes nothing in, as in a run.
    var done;
    inRun = true;
    try { done = apply(update); } finally {
      inRun = false;
      on.generation = made.generation;
      on.total = made.total;
      p.total = made.changeTotal;
    }
    if (done !== true) return done;
    var shift = unmarkShift + shiftOf(p);
    var generation = Number(update.generation);
    runs.forEach(function (run) {
      run.update.patch.from = Number(run.update.patch.from) + shift;
      run.update.patch.total = Number(run.update.patch.total) + shift;
      run.update.patch.generation = generation;
      run.update.generation = generation;
    });
    wholeGeneration = generation;
    wholeTotal += shift;
    // The rest comes by itself now, held or not.
    held = false;
    start();
    return done;
  }

  function next() {
    if (channel) channel.port2.postMessage(0);
    else setTimeout(step, 0);
  }
  // An update of the window's in, its frame not drawn yet: the next run would hold the frame
  // back (a frame that does not come, in a hidden view, holds them for a second at most).
  var frameSerial = 0, frameDue = false;
  function awaitFrame() {
    var serial = ++frameSerial;
    frameDue = true;
    Vantry.util.afterFrame(function () { if (serial === frameSerial) frameDue = false; }, 1000);
  }
  // A render under way (its update on its way) holds the next run too: the update would wait
  // behind the run, and the less the page holds when it comes, the less it patches. A render
  // that sends no update holds them for RUN_HOLD_MS at most. A run's own update does not hold
  // the next one for its frame: the engine draws frames between the runs' tasks anyway, and
  // waiting for each left the page idle for up to a frame after every run.
  var RUN_HOLD_MS = 1000, heldSince = 0;
  function heldForUpdate() {
    if (!Vantry.position.renderUnderWay()) {
      heldSince = 0;
      return false;
    }
    if (!heldSince) heldSince = performance.now();
    return performance.now() - heldSince < RUN_HOLD_MS;
  }
  function step() {
    stepping = false;
    if (!runs.length) return;
    if (frameDue || releasing || heldForUpdate() || (!drawnSinceRun && readerWaits())) {
      stepping = true;
      stepAfterHold();
      return;
    }
    if (!takenBy && performance.mark && !performance.getEntriesByName('vt-far-part-first').length)
      performance.mark('vt-far-part-first');
    applyRun(false);
    if (runs.length) {
      stepping = true;
      next();
    } else {
      if (!takenBy) takenBy = 'frame';
      layOutLater();
    }
    if (!runs.length) {
      if (performance.mark) performance.mark('vt-far-part-in');
      toTextEnd();
    }
  }
  if (channel) channel.port1.onmessage = step;
  // While the reader is at work (input in the last second, or the text's end asked for), a run
  // waits for a frame after the one before it, so that what they did is drawn between runs;
  // otherwise the runs follow each other and the engine draws as it schedules.
  var drawnSinceRun = true;
  function readerWaits() { return wantsEnd || performance.now() - inputAt < 1000; }
  // A held run (a save's update in, its frame not drawn; a render under way) is tried again
  // right after the next frame, or by the timer where no frame comes (a hidden view).
  function stepAfterHold() { Vantry.util.afterFrame(step, 16); }
  function start() {
    if (stepping || !runs.length || held) return;
    stepping = true;
    next();
  }

  var held = false;
  // The rest's text, at the page's own address: asked for as the page starts (the window serves
  // it once it is encoded, so it comes in while the page loads, whatever the window does after),
  // {url, request, text}.
  var asked = null;
  function ask(url) {
    var a = { url: url, request: new XMLHttpRequest(), text: null };
    a.request.onload = function () {
      if (asked !== a) return;
      a.text = a.request.responseText;
      var f = fetching;
      fetching = null;
      if (f) fetched(f, a.text);
    };
    // The part replaced by a save's (whose update follows) or gone: what needs the runs
    // meanwhile asks once more, at once, and gets nothing.
    a.request.onerror = function () {
      if (asked !== a) return;
      asked = null;
      layOutLater();
    };
    try {
      a.request.open('GET', url, true);
      a.request.send();
    } catch (e) { return null; }
    return a;
  }
  if (servedAs !== null && notes[notes.length - 1].hasAttribute('data-rest')) {
    if (performance.mark) performance.mark('vt-far-part-fetch');
    asked = ask(location.href.replace(/[?#].*$/, '') + '?vantry-part=' + encodeURIComponent(servedAs));
  }
  // The runs the window named while their text is on its way (see Vantry.farPart.rest): what
  // needs them meanwhile fetches it at once (arrived).
  var fetching = null;
  function waiting() { return runs.length > 0 || !!fetching || !!asking; }
  // The rest's text cut into its runs, as the list names them: [from, add, generation, the
  // generation it is made on, has a first-change marker, length of its text], each appending
  // add nodes to the from the page holds.
  function fetched(f, text) {
    if (performance.mark) performance.mark('vt-far-part-fetched');
    asked = null;
    var list = f.list, total = 0, at = 0, i;
    for (i = 0; i < list.length; i++) total += Number(list[i][5]);
    // Another text than the one named brings nothing: the next save then sends the whole text.
    if (typeof text !== 'string' || text.length !== total) return;
    for (i = 0; i < list.length; i++) {
      var r = list[i], length = Number(r[5]);
      var update = { source: text.slice(at, at + length), generation: Number(r[2]),
                     patch: { from: Number(r[0]), remove: 0, add: Number(r[1]), total: Number(r[0]),
                              generation: Number(r[3]) } };
      at += length;
      runs.push({ update: update, marked: !!r[4] });
    }
    named(list);
    if (tail) tailMeetsRuns();
    else if (wantsEnd) showTail();
    if (held || !runs.length) return;
    Vantry.util.afterFrame(start, 1000);
  }
  // The generation and node count of the whole text the list's runs make.
  function named(list) {
    var last = list[list.length - 1];
    wholeGeneration = Number(last[2]);
    wholeTotal = Number(last[0]) + Number(last[1]);
  }
  function arrived() {
    var f = fetching, a = asked;
    if (!f) return;
    fetching = null;
    asked = null;
    if (a) {
      a.request.onload = a.request.onerror = null;
      try { a.request.abort(); } catch (e) {}
    }
    var request = new XMLHttpRequest();
    try {
      request.open('GET', f.url, false);
      request.send();
    } catch (e) { return; }
    fetched(f, request.responseText);
  }
  // The top-level nodes the page holds while its rest is to come, and the generation they are.
  function takenIn() {
    if (runs.length) return Number(runs[0].update.patch.from);
    if (fetching) return Number(fetching.list[0][0]);
    return asking ? asking.from : wholeTotal;
  }
  function heldGeneration() {
    if (runs.length) return Number(runs[0].update.patch.generation);
    if (fetching) return Number(fetching.list[0][3]);
    if (asking) return asking.applied ? asking.generation : asking.dom;
    return wholeGeneration;
  }
  function grouped() {
    var wrapper = document.getElementById('wrapper');
    for (var k = wrapper ? wrapper.firstChild : null; k; k = k.nextSibling)
      if (k.nodeType === 1 && k.localName === GROUP) return true;
    return false;
  }
  // A page served grouped whose saved text is too small for groups holds it ungrouped, as it is
  // served whole (the update keeps the groups it meets).
  function ungroupSmall() {
    var wrapper = document.getElementById('wrapper'), count = 0, k, next;
    if (!wrapper || !grouped()) return;
    for (k = wrapper.firstChild; k; k = k.nextSibling)
      count += k.nodeType === 1 && k.localName === GROUP ? k.childNodes.length : 1;
    if (count >= 3000) return;
    for (k = wrapper.firstChild; k; k = next) {
      next = k.nextSibling;
      if (k.nodeType !== 1 || k.localName !== GROUP) continue;
      var run = document.createDocumentFragment();
      while (k.firstChild) run.appendChild(k.firstChild);
      wrapper.replaceChild(run, k);
    }
  }
  // The first top-level node a patch of the window's touches (its ranges, the nodes it edits or
  // changes alike, the markers it takes out first); -1 when that cannot be told.
  function lowOf(update) {
    var low = Infinity;
    function firstOf(tops) {
      if (Array.isArray(tops) && tops.length) low = Math.min(low, Number(tops[0]));
    }
    function of(p) {
      if (!p || typeof p !== 'object') return;
      var ranges = Array.isArray(p.ranges) && (p.ranges.length || Array.isArray(p.edits)) ? p.ranges
        : [[p.from, p.remove, p.add]], i;
      for (i = 0; i < ranges.length; i++) {
        var r = Array.isArray(ranges[i]) ? ranges[i] : [NaN, 1, 1];
        if (Number(r[1]) !== 0 || Number(r[2]) !== 0) low = Math.min(low, Number(r[0]));
      }
      if (Array.isArray(p.edits))
        for (i = 0; i < p.edits.length; i++) low = Math.min(low, Number(p.edits[i] && p.edits[i][0]));
      if (p.renumber !== undefined) firstOf(Array.isArray(p.renumber) ? p.renumber[4] : [NaN]);
      if (p.values !== undefined)
        for (i = 0; i < (Array.isArray(p.values) ? p.values.length : 0); i++) firstOf(p.values[i] && p.values[i][4]);
    }
    of(update.patch);
    if (update.unmark) of(update.unmark.patch);
    return low >= 0 ? low : -1;
  }
  // The runs still to come, and their text on its way, dropped.
  function dropRest() {
    runs = [];
    fetching = null;
    asking = null;
    if (asked) {
      asked.request.onload = asked.request.onerror = null;
      try { asked.request.abort(); } catch (e) {}
      asked = null;
    }
  }
  // A save's update patched in where the page's content ends (only its own fields: no markers to
  // take out first, the window's patch of what the page holds, or none).
  function patchIn(a, prefix) {
    var e = {};
    for (var key in a.update) if (key !== 'unmark' && key !== 'patch' && key !== 'held') e[key] = a.update[key];
    e.source = prefix ? prefix.source : '';
    e.patch = prefix ? prefix.patch : { from: a.from, remove: 0, add: 0, total: a.from };
    e.patch.generation = a.applied ? a.generation : a.dom;
    inRun = true;
    try { return update.call(Vantry.main, e); } finally { inRun = false; }
  }
  // A save that changes what is still to come: that rest is dropped, and the window is asked
  // for the saved text's rest from where the page's content ends, with its patch of what the
  // page holds (see anew). A save that changes nothing the page holds is in at once. A save
  // that comes while the one before waits for its patch stands for both.
  var asking = null;
  function renew(u) {
    var before = asking && !asking.applied ? asking : null;
    var a = { generation: Number(u.generation), update: u, from: takenIn(), dom: heldGeneration(),
              on: before ? before.on : wholeGeneration, applied: false };
    var p = u.patch, within = !before && lowOf(u) >= a.from;
    dropRest();
    asking = a;
    held = false;
    if (!takenBy) takenBy = 'save';
    awaitFrame();
    if (within) {
      var done = patchIn(a, null);
      if (done !== true) {
        asking = null;
        return done;
      }
      a.applied = true;
      var ranges = Array.isArray(p.ranges) && (p.ranges.length || Array.isArray(p.edits)) ? p.ranges
        : [[p.from, p.remove, p.add]], shift = 0;
      for (var i = 0; i < ranges.length; i++) shift += Number(ranges[i][2]) - Number(ranges[i][1]);
      wholeGeneration = a.generation;
      wholeTotal = Number(p.total) + shift;
    }
    askWindow(a);
    return true;
  }
  function askWindow(a) {
    var bridge = window.Cocoa;
    if (bridge && typeof bridge.previewNeedsWholeBody === 'function')
      bridge.previewNeedsWholeBody(a.generation, { from: a.from, on: a.on, grouped: grouped(), page: servedAs });
  }
  // A save's update that comes with the window's answer already (u.held: what the page said it
  // held as the save's render began, the patch of that and the saved text's rest, as for anew):
  // taken as anew takes an answer while the page holds just that. A page that took more in
  // since, or holds no rest to come, asks as renew does, the answer then made on what it holds.
  function renewWith(u) {
    var h = u.held, before = asking && !asking.applied ? asking : null;
    var a = { generation: Number(u.generation), update: u, from: takenIn(), dom: heldGeneration(),
              on: before ? before.on : wholeGeneration, applied: false };
    var same = !asking && waiting() && servedAs !== null && !!h && typeof h === 'object' &&
               String(h.page) === servedAs && a.from === Number(h.from) && a.on === Number(h.on) &&
               grouped() === !!h.grouped;
    dropRest();
    asking = a;
    held = false;
    if (!takenBy) takenBy = 'save';
    awaitFrame();
    if (!same) {
      askWindow(a);
      return true;
    }
    // As the window's answer comes (its own failures ask the window for the whole body).
    Vantry.farPart.anew(a.generation, h.prefix, h.url, h.list, h.page);
    return true;
  }
  // The window's answer to a save's ask: its patch of what the page holds (null: nothing to
  // change) and the saved text's rest from there, at url, its runs as for rest.
  function anew(generation, prefix, url, list, page) {
    return besideTail(function () { return anewHeld(generation, prefix, url, list, page); });
  }
  function anewHeld(generation, prefix, url, list, page) {
    var a = asking;
    if (!a || a.generation !== Number(generation) || String(page) !== servedAs || !Array.isArray(list)) return false;
    asking = null;
    if (prefix || !a.applied) {
      if (patchIn(a, prefix) !== true) {
        // Not the content the window patched: it sends the whole text.
        var bridge = window.Cocoa;
        if (bridge && typeof bridge.previewNeedsWholeBody === 'function') bridge.previewNeedsWholeBody(a.generation);
        return false;
      }
    }
    wholeGeneration = a.generation;
    if (!list.length) {
      ungroupSmall();
      layOutLater();
      if (performance.mark) performance.mark('vt-far-part-in');
      toTextEnd();
      return true;
    }
    var f = { url: String(url), list: list };
    named(list);
    asked = ask(f.url);
    if (!asked) return false;
    fetching = f;
    return true;
  }
  Vantry.farPart = {
    // The rest of the page named page, its text at url (the runs as fetched names them).
    // Held, the runs wait for a need.
    rest: function (url, list, hold, page) {
      if (!Array.isArray(list) || !document.getElementById('wrapper') || servedAs === null ||
          String(page) !== servedAs)
        return false;
      held = !!hold;
      if (!list.length) {
        // Nothing to come: the text asked for as the page started is not waited for.
        asked = null;
        layOutLater();
        return true;
      }
      var f = { url: String(url), list: list };
      named(list);
      if (!asked || asked.url !== f.url) asked = ask(f.url);
      if (!asked) return false;
      if (asked.text !== null) fetched(f, asked.text);
      else fetching = f;
      return true;
    },
    now: function () { take('asked'); return true; },
    anew: anew,
    // (Also while the page has asked for its rest and the window has not named it yet.)
    pending: restToCome,
    // The generation of the text the page holds the start of while its rest is to come (-1
    // when there is none, or a save's part is still to be patched in).
    madeOn: function () { return waiting() && !(asking && !asking.applied) ? wholeGeneration : -1; },
    // What took the rest in: 'frame' when it came in by itself, else the first call that
    // needed it.
    takenBy: function () { return takenBy; }
  };

  // The calls that need the whole text take the rest first; those the page and the window make
  // while a page starts (its settings, state, look, messages) do not.
  var starting = { config: 1, hooks: 1, main: 1, position: 1, util: 1, theme: 1, previewFontSize: 1,
                   storage: 1, message: 1, handlers: 1, typeset: 1, mermaid: 1, farPart: 1, pageSettings: 1 };
  // Calls the window makes at every load need the rest only with what they name: the reader's
  // highlights (none kept: nothing to paint), a stored place (hydrated; the place is taken
  // when scrolled to). The window asks for the first change at every load: the run that
  // brings it scrolls there.
  var highlights = Vantry.highlights && Vantry.highlights.getAll;
  function anyHighlights() {
    try { return !highlights || highlights().length > 0; } catch (e) { return true; }
  }
  var when = {
    'document.scrollToDiff': function () { return false; },
    'document.normalizeDiffMarkers': function () { return false; },
    'document.toggleDiffMarkers': function () { return false; },
    'highlights.getAll': function () { return false; },
    // The mini map's reports of the view (its bookmark marks come with the text they are in).
    'bookmarks.update': function () { return false; },
    'bookmarks.highlight': function () { return false; },
    'bookmarks.createMiniMap': function () { return false; },
    'bookmarks.restoreAfterSkippedCapture': function () { return false; },
    // The element at the view's centre is in what the page holds.
    'scrollSync.findElementAtCenter': function () { return false; },
    'highlights.restore': function (items) { return !Array.isArray(items) || items.length > 0 || anyHighlights(); },
    'highlights.repaintOrphaned': anyHighlights,
    'highlights.syncVisibility': anyHighlights,
    'readingmode.hydrateFromState': function () { return false; },
    'pager.hydrateFromState': function (state) { return !!(state && state.bookMode && state.bookMode.active); }
  };
  // Questions about a mode's state (menus ask them all the time) need no text.
  var question = /^(active|showing|scrolling|enabled|overviewOpen|(is|has)[A-Z]\w*)$/;
  function wholeFirst(fn, name) {
    var needs = when[name];
    return function () {
      if (waiting() && (!needs || needs.apply(this, arguments))) take(name);
      return fn.apply(this, arguments);
    };
  }
  Object.keys(Vantry).forEach(function (ns) {
    var o = Vantry[ns];
    if (starting[ns] || !o || typeof o !== 'object') return;
    Object.keys(o).forEach(function (key) {
      var d = Object.getOwnPropertyDescriptor(o, key);
      if (question.test(key)) return;
      if (d && d.writable && typeof d.value === 'function') o[key] = wholeFirst(d.value, ns + '.' + key);
    });
  });
  // A save's update is made on the whole text: the runs go first (theirs go through as well).
  // A save whose changes lie in the runs already in goes first (see applyAhead).
  var update = Vantry.main.updatePreview;
  Vantry.main.updatePreview = function (u) {
    var self = this, args = arguments;
    // A save's text has an end of its own.
    if (!inRun) ahead = null;
    return besideTail(function () { return updateHeld.apply(self, args); });
  };
  function updateHeld(u) {
    var self = this, args = arguments;
    function apply() { return update.apply(self, args); }
    if (u && u.held) return renewWith(u);
    if (inRun || !waiting()) return apply();
    // A whole body replaces what is in and what was to come.
    if (!u || !u.patch) {
      dropRest();
      if (!takenBy) takenBy = 'update';
      var whole = apply();
      ungroupSmall();
      return whole;
    }
    if (asking && !asking.applied) return renew(u);
    var reach = reachOf(u);
    if (reach < 0) {
      take('update');
      return apply();
    }
    if (asking || reach > takenIn()) return renew(u);
    awaitFrame();
    return applyAhead(u, reach, apply);
  }
  // A save's render has begun: the page tells the window what it holds while its rest is to
  // come (what it would say when the update reaches into that rest, see askWindow), so that the
  // update can come with its answer (see renewWith) instead of a patch of the whole text that
  // the page would drop.
  var awaitUpdate = Vantry.position.awaitUpdate;
  Vantry.position.awaitUpdate = function () {
    var awaited = awaitUpdate.apply(this, arguments), bridge = window.Cocoa;
    if (servedAs !== null && waiting() && !asking && bridge && typeof bridge.previewHoldsStart === 'function')
      bridge.previewHoldsStart({ from: takenIn(), on: wholeGeneration, grouped: grouped(), page: servedAs });
    return awaited;
  };
  // A place further down needs the text above it.
  var layOutTo = Vantry.position.layOutTo;
  Vantry.position.layOutTo = function (y) {
    if (waiting() && Number(y) > 0) take('position');
    return layOutTo.apply(this, arguments);
  };
  // A reader who goes to the page's end (End, the scroll bar) while the rest is still to come
  // is taken to the text's end once the rest is in, unless they went elsewhere since. The view
  // does not follow the page as it grows meanwhile: the runs come in below it, unpainted (a
  // view kept at the growing end lays out and paints every run as it comes, many times slower),
  // and the whole rest taken at once would leave the page without an answer for seconds.
  var wantsEnd = false, inputAt = -1e9, pointerAt = -1e9;
  // (Also before the window has named the runs: the page asks for their text as it starts.)
  function restToCome() { return waiting() || !!asked; }
  function atEnd() {
    return window.scrollY + window.innerHeight >= document.documentElement.scrollHeight - 2;
  }
  function inDeck() { return !!(document.body && document.body.classList.contains('vt-deck')); }
  ['keydown', 'wheel', 'mousedown', 'touchstart'].forEach(function (type) {
    window.addEventListener(type, function (e) {
      inputAt = performance.now();
      if (type === 'mousedown' || type === 'touchstart') pointerAt = inputAt;
      if (type === 'wheel' && e.deltaY < 0) wantsEnd = false;
      if (type !== 'keydown' || !restToCome() || inDeck() || e.altKey || e.shiftKey || e.metaKey) return;
      if (e.key === 'End') reachForEnd();
      else if (e.key === 'Home' || e.key === 'PageUp' || e.key === 'ArrowUp') wantsEnd = false;
    }, { capture: true, passive: true });
  });
  // The reader goes elsewhere by keys and the wheel (above) or by dragging the scroll bar up: the
  // page's own small moves as runs come in (it keeps the view where it is) are not the reader's.
  var lastY = window.scrollY;
  window.addEventListener('scroll', function () {
    var up = window.scrollY < lastY, now = performance.now();
    lastY = window.scrollY;
    if (now - inputAt >= 1000 || inDeck()) return;
    // (While the bar is pressed, the engine's drag would take the view back from the end: the
    // release decides, see below. The engine tells the page of no move during the drag.)
    if (restToCome() && atEnd() && !barPress) reachForEnd();
    else if (up && now - pointerAt < 1000) wantsEnd = false;
  }, { passive: true });
  // The scroll bar's thumb dragged down and let go at the track's end: the reader wants the
  // text's end. The engine leaves the view where its last move put the thumb, and the page's
  // end moves meanwhile (runs coming in, far runs laid out at their own size as the view
  // passes them), so the view would stop short of it. A click on the bar (its arrow, its
  // track) moves no pointer: the engine's scroll is then taken as any scroll.
  var barPress = null, releasing = false;
  window.addEventListener('mousedown', function (e) {
    var root = document.documentElement, bar = window.innerWidth - root.clientWidth;
    barPress = e.isTrusted && e.button === 0 && bar > 0 && e.clientX >= root.clientWidth &&
      e.clientY < root.clientHeight ? { y: e.clientY, bar: bar } : null;
  }, { capture: true, passive: true });
  window.addEventListener('mouseup', function (e) {
    var press = barPress;
    barPress = null;
    if (!press || !e.isTrusted || inDeck()) return;
    // A press on the track or an arrow held until the view met the page's end: as a scroll there
    // (after the engine's own scroll, as below).
    if (e.clientY < press.y + 2 * press.bar || e.clientY < window.innerHeight - 2 * press.bar) {
      setTimeout(function () { if (restToCome() && atEnd()) reachForEnd(); }, 0);
      return;
    }
    // (A page laid out whole, with nothing to come, is where the engine's drag put it.)
    if (!(restToCome() || Vantry.util.laterGroups().length)) return;
    // (In a task after the release, once the engine has ended its drag; no run goes first.)
    releasing = true;
    setTimeout(function () {
      releasing = false;
      if (restToCome()) reachForEnd();
      else {
        wantsEnd = true;
        toTextEnd();
      }
    }, 0);
  }, { capture: true, passive: true });
  function reachForEnd() {
    wantsEnd = true;
    // The end shown before (the view taken from it since, by the engine's drag): the view goes
    // back to it.
    if (tail && !atEnd()) toPageEnd();
    showTail();
    // Runs held for a need come in by themselves now.
    if (held) {
      held = false;
      start();
    }
  }
  // Called once the rest is in.
  function toTextEnd() {
    dropTail(null);
    if (!wantsEnd) return;
    wantsEnd = false;
    var e = document.getElementById('wrapper');
    while (e && e.lastElementChild) e = e.lastElementChild;
    if (e && e.scrollIntoView) e.scrollIntoView({ block: 'end' });
    var since = inputAt;
    // The groups the view now meets are laid out at their own size in the next frames.
    var frames = 0;
    function settle() {
      if (inputAt !== since || ++frames > 10) return;
      if (!atEnd()) window.scrollTo(window.scrollX, document.documentElement.scrollHeight);
      window.requestAnimationFrame(settle);
    }
    if (typeof window.requestAnimationFrame === 'function') window.requestAnimationFrame(settle);
    else window.scrollTo(window.scrollX, document.documentElement.scrollHeight);
  }
  // The text's end at once: the reader who goes to the end while the rest is still to come sees
  // the last run's last nodes (made from its text, which the page already holds) in a box after
  // the wrapper, below room kept for the runs between; the wrapper's nodes stay the text's first
  // ones, as every update and run takes them to be. Once the last run is in, its own nodes take
  // the box's place, the view kept on the same node.
  var TAIL_CHARS = 24 * 1024, TAIL_MOST_PX = 2e7, tail = null, tailDepth = 0;
  // The runs' groups as the page makes them: each of at least GROUP_LEAST nodes but a run's
  // last, skipped at GROUP_PX tall until they near the view.
  var GROUP_LEAST = 120, GROUP_PX = 3000;
  function plainPage() {
    var b = document.body;
    return !!b && !b.classList.contains('vt-deck') && !b.classList.contains('vt-book-mode') &&
      !b.classList.contains('vt-teleprompter') && !document.getElementById('vt-pdf-packed-pages');
  }
  function showTail() {
    var wrapper = document.getElementById('wrapper');
    if (tail || tailDepth || !wantsEnd || !(runs.length || ahead) || inRun || !wrapper || !plainPage()) return;
    // The end served with the page, while it is kept (it is this text's end), spares reading the
    // last run's text for its end; the room above it is then the runs' (see tailMeetsRuns).
    var run = runs.length && !ahead ? runs[runs.length - 1] : null, made = document.createElement('template');
    // The run's text as its update takes it (the rest's text comes with its per cent signs escaped):
    // only its end, when the elements open there can be told from the text (parsing the whole run,
    // a page's notes, would keep the reader waiting).
    var source = run ? String(run.update.source) : '', cut = run ? tailCut(source) : null;
    var nodes, n, from, whole = true;
    if (cut || !run) {
      var content = made.content, before;
      if (cut) {
        made.innerHTML = Vantry.util.decodeSafely(cut.open.map(function (e) { return e.tag; }).join('') +
                                                  source.slice(cut.at));
        before = cut.open.map(function (e) { return e.before; });
      } else {
        content = ahead.content;
        before = ahead.before;
      }
      whole = !before.length || before[0] === '';
      // A numbered list numbered on from where its kept items stand.
      for (var e = content, d = 0; !whole && d < before.length && (e = e.firstElementChild); d++)
        if (e.localName === 'ol')
          e.setAttribute('start', String((parseInt(e.getAttribute('start'), 10) || 1) + (Number(before[d]) || 0)));
      nodes = Array.prototype.slice.call(content.childNodes);
      n = nodes.length;
      from = 0;
      ahead = null;
    } else {
      made.innerHTML = Vantry.util.decodeSafely(source);
      nodes = Array.prototype.slice.call(made.content.childNodes);
      n = nodes.length;
      from = lastOnes(nodes);
      whole = n === Number(run.update.patch.add);
    }
    if (from === n) return;
    // A second box of the wrapper's own kind after it, so that the style's rules for the
    // wrapper's content hold in it; the page's nodes stay those of the text's start.
    var box = wrapper.cloneNode(false), gap = document.createElement('div');
    box.setAttribute('data-vt-tail', '');
    gap.style.height = '0px';
    box.appendChild(gap);
    // A node too long to lay out at once (a page's notes) is shown by its end.
    if (tooLong(nodes[from])) {
      box.appendChild(endOf(nodes[from++]));
      whole = false;
    }
    for (var k = from; k < n; k++) box.appendChild(nodes[k]);
    // Room for the runs before it, at least as tall as their groups will be while skipped: the
    // tail then stays where it is as they come (a move of the view would end the reader's own
    // scroll under way).
    var room = roomFor(run ? (cut ? Number(run.update.patch.add) : from) : n);
    gap.style.height = Math.round(room) + 'px';
    tail = { box: box, gap: gap, room: room, run: run, whole: whole };
    tail.anchor = document.documentElement.style.overflowAnchor;
    // The page keeps the view on the tail itself (the engine's own anchoring would move it).
    document.documentElement.style.overflowAnchor = 'none';
    wrapper.parentNode.insertBefore(box, wrapper.nextSibling);
    if (!run && runs.length) tailMeetsRuns();
    toPageEnd();
  }
  // The view at the page's end: the reader waits for this frame, no run goes before it.
  function toPageEnd() {
    window.scrollTo(window.scrollX, document.documentElement.scrollHeight);
    awaitFrame();
  }
  // Room for the runs' groups above the tail, the last run's first lastNodes nodes among them;
  // before the runs are named, for the nodes the window guessed the rest holds.
  function roomFor(lastNodes) {
    var groups = 0;
    if (!runs.length) groups = 2 * Math.floor(nodesAhead / GROUP_LEAST) + 1;
    else groups = Math.floor(lastNodes / GROUP_LEAST) + 1;
    for (var i = 0; i < runs.length - 1; i++) groups += Math.floor(Number(runs[i].update.patch.add) / GROUP_LEAST) + 1;
    return Math.min(TAIL_MOST_PX, groups * GROUP_PX);
  }
  // The runs named once the end served with the page is shown: its room made theirs, the view
  // kept on the tail.
  function tailMeetsRuns() {
    var t = tail;
    if (!t || t.run || !runs.length) return;
    t.run = runs[runs.length - 1];
    var box = t.box.getBoundingClientRect(), inTail = box.top < window.innerHeight;
    t.room = roomFor(Number(t.run.update.patch.add));
    t.gap.style.height = Math.round(t.room) + 'px';
    var moved = inTail ? Math.round(t.box.getBoundingClientRect().bottom - box.bottom) : 0;
    if (moved) window.scrollBy(0, moved);
  }
  // Where the last TAIL_SOURCE characters of a run's text begin at an element's start (moved back
  // to the start of an element open there that began not far before), the elements open at that
  // place (start tags as written) and, for each, the list items before that place in it. Null
  // when the text is not plain enough to tell: the text read as the page's parser reads it (raw
  // text, comments, quoted values, the ends a list item or paragraph implies) must leave no element
  // open at its end, as a run's whole nodes do.
  var TAIL_SOURCE = 2 * TAIL_CHARS;
  function setOf(names) {
    var set = Object.create(null);
    names.split(' ').forEach(function (name) { set[name] = true; });
    return set;
  }
  var RAW_TEXT = setOf('script style textarea title xmp iframe noembed noframes noscript plaintext');
  var VOID_TAG = setOf('area base br col embed hr img input link meta source track wbr param keygen');
  var ENDS_P = setOf('address article aside blockquote details div dl fieldset figcaption figure footer ' +
                     'form h1 h2 h3 h4 h5 h6 header hr main menu nav ol p pre section table ul');
  var ENDS_ITEM_SEARCH = setOf('ol ul dl div p');
  function tailCut(src) {
    var threshold = src.length - TAIL_SOURCE, cut = null, i = 0, k, depth = 0, length = src.length;
    // The open elements: names, where their start tags begin and end, the list items in each so
    // far, and the items before each in its parent.
    var names = [], ats = [], ends = [], items = [], befores = [];
    if (threshold <= 0) return null;
    while ((i = src.indexOf('<', i)) >= 0) {
      var c = src.charCodeAt(i + 1), e;
      if (c === 33 || c === 63) {
        // A comment, a declaration or a processing instruction.
        if (src.startsWith('!--', i + 1)) {
          e = src.indexOf('-->', i + 4);
          if (e < 0) return null;
          i = e + 3;
        } else {
          e = src.indexOf('>', i);
          if (e < 0) return null;
          i = e + 1;
        }
        continue;
      }
      var closing = c === 47, j = closing ? i + 2 : i + 1;
      c = src.charCodeAt(j);
      if (!((c >= 97 && c <= 122) || (c >= 65 && c <= 90))) { i++; continue; }
      var n0 = j;
      while (j < length && (c = src.charCodeAt(j)) !== 62 && c !== 47 && c !== 32 && c !== 10 && c !== 9 &&
             c !== 13 && c !== 12) j++;
      var name = src.slice(n0, j);
      if (/[A-Z]/.test(name)) name = name.toLowerCase();
      // The rest of the tag, quoted values read whole.
      while (j < length && (c = src.charCodeAt(j)) !== 62) {
        if (c === 34 || c === 39) {
          j = src.indexOf(c === 34 ? '"' : "'", j + 1);
          if (j < 0) return null;
        }
        j++;
      }
      if (j >= length) return null;
      var end = j + 1;
      if (closing) {
        for (k = depth - 1; k >= 0 && names[k] !== name; k--);
        if (k >= 0) depth = k;
        i = end;
        continue;
      }
      if (name === 'li' || name === 'dd' || name === 'dt') {
        for (k = depth - 1; k >= 0; k--) {
          var open = names[k];
          if (name === 'li' ? open === 'li' : open === 'dd' || open === 'dt') { depth = k; break; }
          if (ENDS_ITEM_SEARCH[open]) break;
        }
      } else if (depth && names[depth - 1] === 'p' && ENDS_P[name]) depth--;
      if (!cut && i >= threshold) cut = cutAt(src, depth, names, ats, ends, items, befores, i, threshold - TAIL_SOURCE);
      if (RAW_TEXT[name]) {
        var close = new RegExp('</' + name + '(?=[\\s/>])', 'ig');
        close.lastIndex = end;
        if (!close.exec(src)) return null;
        e = src.indexOf('>', close.lastIndex);
        if (e < 0) return null;
        i = e + 1;
        continue;
      }
      var parent = depth - 1;
      if (!VOID_TAG[name]) {
        if (depth > 64) return null;
        names[depth] = name;
        ats[depth] = i;
        ends[depth] = end;
        items[depth] = 0;
        befores[depth] = parent >= 0 ? items[parent] : 0;
        depth++;
      }
      if (name === 'li' && parent >= 0 && names[parent] === 'ol') items[parent]++;
      i = end;
    }
    return cut && depth === 0 ? cut : null;
  }
  function cutAt(src, depth, names, ats, ends, items, befores, at, earliest) {
    var j = 0;
    while (j < depth && ats[j] < earliest) j++;
    var open = [];
    for (var d = 0; d < j; d++)
      open.push({ name: names[d], tag: src.slice(ats[d], ends[d]), before: d + 1 < depth ? befores[d + 1] : items[d] });
    return { at: j < depth ? ats[j] : at, open: open };
  }
  // Where the last of a list of nodes begin that hold about TAIL_CHARS of text.
  function lastOnes(nodes) {
    var from = nodes.length, chars = 0;
    while (from > 0 && chars < TAIL_CHARS) chars += (nodes[--from].textContent || '').length;
    return from;
  }
  // A copy of an element holding only its last children (the first of them cut in turn when it
  // is too long), a numbered list numbered on from where the kept items stand.
  function endOf(node) {
    var kids = Array.prototype.slice.call(node.childNodes);
    if (node.nodeType !== 1 || kids.length === 0) return node;
    var from = lastOnes(kids), copy = node.cloneNode(false);
    if (copy.localName === 'ol') {
      var skipped = 0;
      for (var i = 0; i < from; i++) if (kids[i].nodeType === 1 && kids[i].localName === 'li') skipped++;
      copy.setAttribute('start', String((parseInt(node.getAttribute('start'), 10) || 1) + skipped));
    }
    if (tooLong(kids[from])) copy.appendChild(endOf(kids[from++]));
    for (var k = from; k < kids.length; k++) copy.appendChild(kids[k]);
    return copy;
  }
  function tooLong(node) {
    return node.nodeType === 1 && !!node.firstChild && (node.textContent || '').length > 2 * TAIL_CHARS;
  }
  // The tail's node at the view's top and where it stands, or null.
  function tailPlace(t) {
    var kids = t.box.childNodes;
    for (var i = 1; i < kids.length; i++) {
      if (kids[i].nodeType !== 1) continue;
      var r = kids[i].getBoundingClientRect();
      if (r.bottom > 0) return r.top < window.innerHeight ? { fromEnd: kids.length - i, top: r.top } : null;
    }
    return null;
  }
  // The page's top-level node k places from its end (1 the last), looking through groups.
  function nodeFromEnd(k) {
    var wrapper = document.getElementById('wrapper');
    for (var c = wrapper ? wrapper.lastChild : null; c; c = c.previousSibling) {
      var inGroup = c.nodeType === 1 && c.localName === GROUP;
      for (var d = inGroup ? c.lastChild : c; d; d = inGroup ? d.previousSibling : null)
        if (--k === 0) return d;
    }
    return null;
  }
  function dropTail(place) {
    var t = tail;
    if (!t) return;
    tail = null;
    if (t.box.parentNode) t.box.parentNode.removeChild(t.box);
    document.documentElement.style.overflowAnchor = t.anchor || '';
    if (!place || !t.whole) return;
    var node = nodeFromEnd(place.fromEnd);
    if (node && node.nodeType === 1) window.scrollBy(0, node.getBoundingClientRect().top - place.top);
  }
  // fn (an update, a run) made with the tail below the page: the view kept on the tail while
  // it stays, its room less what fn added above it; on the same node once the last run brought
  // the tail's own.
  function besideTail(fn) {
    var t = tail, wrapper = document.getElementById('wrapper');
    if (!t || tailDepth || wrapper === t.box) return fn();
    // Where the tail's text ends (its room above it shrinks as the runs come in).
    var before = wrapper ? wrapper.offsetHeight : 0, box = t.box.getBoundingClientRect(), bottom = box.bottom;
    var place = tailPlace(t), inTail = box.top < window.innerHeight, run = !!applying, done;
    tailDepth++;
    try { done = fn(); } finally { tailDepth--; }
    if (tail !== t) return done;
    wrapper = document.getElementById('wrapper');
    if (!wrapper || wrapper === t.box || !runs.length || runs[runs.length - 1] !== t.run || !plainPage()) {
      // The last run (alone or with those before it) brought the tail's own nodes.
      dropTail(run && done === true && !runs.length ? place : null);
      return done;
    }
    t.room = Math.max(0, t.room - (wrapper.offsetHeight - before));
    t.gap.style.height = Math.round(t.room) + 'px';
    // (A move of none would still end a scroll of the reader's under way.)
    var moved = inTail ? Math.round(t.box.getBoundingClientRect().bottom - bottom) : 0;
    if (moved) window.scrollBy(0, moved);
    return done;
  }
  document.addEventListener('click', function (e) {
    if (waiting() && e.target && e.target.closest && e.target.closest('a[href]')) take('link');
  }, true);
  window.addEventListener('beforeprint', function () { take('print'); });
  window.addEventListener('hashchange', function () {
    if (!waiting()) return;
    take('link');
    var target = document.getElementById(decodeURIComponent(location.hash.slice(1)));
    if (target) target.scrollIntoView();
  });
})(window, document);
