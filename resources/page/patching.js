// page/patching.js: The update of the body in place: the top-level nodes reached by place, the
// patch's edits (text, attributes, children, renumbering, shared value changes), the far groups'
// work done later in budgets, ranges replaced, and nodes morphed into their new form.
// May call: its layer (core, groups, main, tracking).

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
    var groups = new Set(), far = [], below = 2 * window.innerHeight;
    // All places read before any group changes: one layout, not one per group.
    for (var i = 0; i < edits.length; i++) {
      var g = edits[i].top.parentNode;
      if (!isGroup(g) || groups.has(g)) continue;
      groups.add(g);
      if (!g.classList.contains(LATER_CLASS) && groupIsFar(g, below)) far.push(g);
    }
    far.forEach(function (f) { markLater(f); });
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

  // Whether node is or holds an element selector picks.
  function holdsMatch(node, selector) {
    return node.nodeType === 1 && (node.matches(selector) || !!node.querySelector(selector));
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

