// page/teleprompter.js: The teleprompter (Vantry.teleprompter) and follow-voice
// (Vantry.followVoice).
// May call: the core layer (core, groups, patching, main, tracking), no other feature.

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
      // Entered already: the script stays on its line.
      if (on && bar && document.body.contains(bar)) return true;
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

