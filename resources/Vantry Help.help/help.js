// The help book's page script: what the help window calls in a page (VantryHelp.search,
// VantryHelp.bookmark, _u) and what a page asks of the window (window.Cocoa, when offered).
(function () {
  function cocoa(name, arg) {
    if (window.Cocoa && typeof window.Cocoa[name] === 'function') window.Cocoa[name](arg);
  }
  function results() { return document.getElementById('vh-searchresults'); }
  function pageName() {
    var file = location.pathname.split('/').pop() || 'index.html';
    return decodeURIComponent(file.replace(/\.html$/, ''));
  }
  window.VantryHelp = {
    search: {
      clear: function () {
        var r = results();
        if (!r) return;
        r.querySelector('ul').innerHTML = '';
        r.hidden = true;
      },
      display: function (html) {
        var r = results();
        if (!r) return;
        r.querySelector('ul').innerHTML = html;
        r.hidden = false;
      },
      focusFirstResult: function () {
        var first = document.querySelector('#vh-searchresults a');
        if (first) first.focus();
      }
    },
    bookmark: {
      fetch: function () {
        var anchor = location.hash ? location.hash : '';
        var path = pageName() + anchor + '@' + Math.round(window.scrollY || 0);
        return JSON.stringify({ title: document.title, path: path });
      }
    },
    setLocale: function (locale) { cocoa('setHelpLocale', locale); }
  };
  window._u = {
    setFullScreen: function (on) { document.body.classList.toggle('vh-fullscreen', !!on); }
  };
  function announceTitle() { cocoa('setHelpWindowTitle', document.title); }
  window.addEventListener('nativebridgeready', announceTitle);
  document.addEventListener('DOMContentLoaded', function () {
    if (window.Cocoa) announceTitle();
    document.addEventListener('keydown', function (e) {
      if ((e.ctrlKey || e.metaKey) && e.key === 'f') { e.preventDefault(); cocoa('focusPageSearchField'); }
      if ((e.ctrlKey || e.metaKey) && e.key === 'l') { e.preventDefault(); cocoa('focusSearchField'); }
    });
  });
})();
