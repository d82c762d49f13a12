/* The stand-alone deck player of an exported deck page: the sections inside #vt-deck-frame,
 * one at a time, scaled to the window, with build steps ([data-vt-step]), keys, clicks, a
 * slide overview and the slide in the address (#3). The look comes from the body's data
 * attributes and deck.css. */
(function () {
  'use strict';
  var frame = document.getElementById('vt-deck-frame');
  if (!frame) return;
  var body = document.body;
  var slides = Array.prototype.slice.call(frame.querySelectorAll(':scope > section[data-vt-slide]'));
  var index = 0;
  var ratio = frame.getAttribute('data-ratio') === '4:3' ? [1024, 768] : [1280, 720];
  body.setAttribute('data-ratio', frame.getAttribute('data-ratio') || '16:9');

  function steps(s) {
    var max = 0;
    s.querySelectorAll('[data-vt-step]').forEach(function (el) {
      max = Math.max(max, Number(el.getAttribute('data-vt-step')) || 0);
    });
    return max;
  }
  function shownSteps(s) { return Number(s.getAttribute('data-vt-shown')) || 0; }
  function showSteps(s, n) {
    s.querySelectorAll('[data-vt-step]').forEach(function (el) {
      var on = Number(el.getAttribute('data-vt-step')) <= n;
      el.classList.toggle('is-shown', on);
      el.classList.toggle('vt-deck-hidden-step', !on);
    });
    s.setAttribute('data-vt-shown', String(n));
  }
  function show(i, allSteps) {
    if (!slides.length) return;
    index = Math.max(0, Math.min(slides.length - 1, i));
    slides.forEach(function (s, k) { s.classList.toggle('is-current', k === index); });
    showSteps(slides[index], allSteps ? steps(slides[index]) : 0);
    if (history.replaceState) history.replaceState(null, '', '#' + (index + 1));
    counter.textContent = (index + 1) + ' / ' + slides.length;
  }
  function next() {
    var s = slides[index];
    if (s && shownSteps(s) < steps(s)) showSteps(s, shownSteps(s) + 1);
    else if (index + 1 < slides.length) show(index + 1, false);
  }
  function previous() {
    var s = slides[index];
    if (s && shownSteps(s) > 0) showSteps(s, shownSteps(s) - 1);
    else if (index > 0) show(index - 1, true);
  }
  function scale() {
    var f = Math.max(0.05, Math.min(window.innerWidth / ratio[0], window.innerHeight / ratio[1]));
    frame.style.setProperty('--vt-deck-scale', String(f));
  }
  var overview = null;
  function toggleOverview() {
    if (overview) { overview.parentNode.removeChild(overview); overview = null; return; }
    overview = document.createElement('div');
    overview.id = 'vt-deck-overview';
    overview.setAttribute('aria-label', body.getAttribute('data-overview-label') || 'Overview');
    slides.forEach(function (s, i) {
      var b = document.createElement('button');
      var h = s.querySelector('h1, h2, h3, h4, h5, h6');
      b.textContent = (i + 1) + '. ' + (h ? h.textContent.trim() : '');
      b.addEventListener('click', function (e) {
        e.stopPropagation();
        toggleOverview();
        show(i, false);
      });
      overview.appendChild(b);
    });
    body.appendChild(overview);
  }
  var counter = document.createElement('div');
  counter.style.cssText = 'position:fixed;right:12px;bottom:8px;font:12px sans-serif;color:#aaa;z-index:99991';
  body.appendChild(counter);

  document.addEventListener('keydown', function (e) {
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    var t = e.target && e.target.tagName;
    if (t === 'INPUT' || t === 'TEXTAREA' || t === 'SELECT') return;
    switch (e.key) {
      case ' ': case 'PageDown': case 'ArrowRight': case 'ArrowDown':
        if (e.shiftKey && e.key === ' ') previous(); else next();
        break;
      case 'PageUp': case 'ArrowLeft': case 'ArrowUp': previous(); break;
      case 'Home': show(0, false); break;
      case 'End': show(slides.length - 1, true); break;
      case 'o': case 'O': toggleOverview(); break;
      case 'Escape': if (overview) toggleOverview(); else return; break;
      case 'f': case 'F':
        if (document.fullscreenElement) document.exitFullscreen();
        else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen();
        break;
      default: return;
    }
    e.preventDefault();
  });
  frame.addEventListener('click', function (e) {
    if (e.target.closest && e.target.closest('a, video, audio, button, input')) return;
    next();
  });
  window.addEventListener('resize', scale);
  scale();
  var start = parseInt(String(location.hash).slice(1), 10);
  show(isNaN(start) ? 0 : start - 1, false);
})();
