// page/farpart.js: The rest of a large page (Vantry.farPart), a closure of its own: the runs still
// to come taken in after the first frame, and everything that needs the whole text taking them
// first.
// May call: window.Vantry only (what the first part made public).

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
  // before, stay as they are. A run of the opened text that comes in by itself, one a task, is
  // laid out in its own frame, as the engine lays out a page it loads: laid out later instead,
  // in batches of a share of time each, the runs took twice as long in all. The runs of a saved
  // text's rest are marked for later all the same: the saved change far down is in one of them,
  // and laying out every run before it first kept it from the reader several times longer.
  // A run that holds a long list (a page's notes, thousands of them) comes by itself as the
  // others do, laid out whole in its frame. Laid out there by its list's first share, the rest a
  // share a batch after the runs, the page was laid out whole later by a third to all of the
  // list's own time at 4 MB (every share restyles the list and has the engine walk it again),
  // for a run's task a third shorter at 1 MB, a tenth at 4 MB and no shorter at 8 MB.
  var GROUP = 'vt-group', LATER = 'vt-later';
  var seen = typeof WeakSet === 'function' ? new WeakSet() : null;
  function seeNewGroups(defer) {
    var wrapper = document.getElementById('wrapper'), style = document.getElementById('vt-group-style');
    if (!wrapper || !style || !seen) return;
    var index = 0;
    for (var k = wrapper.firstChild; k; k = k.nextSibling) {
      if (k.nodeType !== 1 || k.localName !== GROUP) continue;
      var fresh = !seen.has(k);
      seen.add(k);
      if (index++ < 2 || k.classList.contains(LATER)) continue;
      if (fresh && defer) Vantry.util.markLater(k);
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
  // Whether the runs to come are a saved text's rest (see anew).
  var savedRest = false;
  function applyRun(defer, bySelf) {
    var run = runs.shift(), done = false;
    var hold = bySelf && runs.length > 0 && performance.now() - hooksAt < HOOKS_EVERY_MS;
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
      Vantry.main.runHeldHooks();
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
    if (count && runs.length) applyRun(true, false);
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
    applyRun(savedRest, true);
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
      var update = { source: text.slice(at, at + length), raw: true, generation: Number(r[2]),
                     patch: { from: Number(r[0]), remove: 0, add: Number(r[1]), total: Number(r[0]),
                              generation: Number(r[3]) } };
      at += length;
      runs.push({ update: update, marked: !!r[4] });
    }
    named(list);
    if (tail) tailMeetsRuns();
    else if (wantsEnd) showTail();
    if (held || !runs.length) return;
    // (The opened text's start is drawn first: its frame has usually come by the time the rest
    // is here. A saved text's rest waits for the frame of the save patched in before it.)
    if (startDrawn && !savedRest) start();
    else Vantry.util.afterFrame(start, 1000);
  }
  var startDrawn = false;
  Vantry.util.afterFrame(function () { startDrawn = true; }, 1000);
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
    savedRest = true;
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
      savedRest = false;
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
      e.clientY < root.clientHeight ? { y: e.clientY, bar: bar, height: root.scrollHeight } : null;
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
    // (A page laid out whole, with nothing to come, is where the engine's drag put it, unless
    // it grew under the thumb meanwhile: the rest came in during the drag.)
    if (!(restToCome() || Vantry.util.laterGroups().length ||
          document.documentElement.scrollHeight !== press.height)) return;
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
    // The run's text (the rest's HTML as it stands): only its end, when the elements open there
    // can be told from the text (parsing the whole run, a page's notes, would keep the reader
    // waiting).
    var source = run ? String(run.update.source) : '', cut = run ? tailCut(source) : null;
    var nodes, n, from, whole = true;
    if (cut || !run) {
      var content = made.content, before;
      if (cut) {
        made.innerHTML = cut.open.map(function (e) { return e.tag; }).join('') + source.slice(cut.at);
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
      made.innerHTML = source;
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
