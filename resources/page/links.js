// page/links.js: Links and headings: jumping to a heading, the context menu's heading, backlinks,
// the results of link checks (Vantry.url) and task checkbox edits.
// May call: the core layer (core, groups, patching, main, tracking), no other feature.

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
    // Whether the page held critic marks when last looked at whole: a page that held none holds
    // some after an update only if what it put in does (a large page's runs are not walked
    // again, all of the page, each time the hooks run while they come in).
    var CRITIC = 'ins.crit, del.crit', criticSeen = true;
    function criticStatistics() {
      var root = document.getElementById('wrapper');
      if (!root) return;
      if (!criticSeen && updatedRoots && !updatedRoots.some(function (n) { return holdsMatch(n, CRITIC); })) return;
      criticSeen = !!root.querySelector(CRITIC);
      if (!criticSeen) return;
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

