// The upload page's script. Without it the page is one plain form (one request, the
// component's rules, Post/Redirect/Get). With it every chosen file is checked against the
// server's rules first (a refused file is marked with the reason and never sent) and then
// sent in a request of its own to the JSON API, at most three at once and the rest waiting,
// so that one refused or failed file never takes back another; each file has its own
// progress, Cancel, and Retry after a failure. The text fields go in one request of their
// own. Files come from the picker, a folder (each file under its base name), a drop anywhere
// on the page, or a paste; images get a thumbnail made here from the chosen file (nothing is
// decoded on the server); a stored file gets its link and a button that copies it. Finished
// files stay in the list until the person clears them.
// A file larger than the operator's threshold (data-resumable-threshold) goes piece by
// piece instead, over the resumable protocol (tus 1.0) under data-resumable: when the
// connection drops its row says so and the page goes on by itself where the server's bytes
// end, and the upload's address is kept in the browser, so that the same file chosen again
// after a reload resumes too.
'use strict';
(function () {
  var form = document.getElementById('upload');
  if (!form || !window.XMLHttpRequest || !window.FormData || !window.JSON) return;
  var api = form.getAttribute('data-api');
  if (!api) return;
  var progressArea = document.getElementById('progress-area');
  var bar = document.getElementById('progress');
  var text = document.getElementById('progress-text');
  var area = document.getElementById('result-area');
  var send = document.getElementById('send');
  var cancelAll = document.getElementById('cancel');
  var list = document.getElementById('chosen');
  var listActions = document.getElementById('list-actions');
  var clear = document.getElementById('clear');
  var zone = form.querySelector('[data-drop-zone]');
  var inputs = Array.prototype.slice.call(form.querySelectorAll('input[type=file][name]'));
  var picker = inputs[0];
  var folder = document.getElementById('folder');
  var kAtOnce = 3;

  // The server's rules, as the page states them in words.
  var maxBody = Number(form.getAttribute('data-max-body') || 0);
  var extensions = (form.getAttribute('data-extensions') || '').split(',').filter(Boolean);
  var takesNoExtension = form.getAttribute('data-no-extension') === 'accept';
  var quota = form.getAttribute('data-quota') ? Number(form.getAttribute('data-quota')) : null;
  var spaceLeft = null;  // known once the server has answered an upload
  var resumableUrl = form.getAttribute('data-resumable');
  var threshold = Number(form.getAttribute('data-resumable-threshold') || 0);
  var resumableMax = Number(form.getAttribute('data-resumable-max') || 0);

  var entries = [];  // {file, item, bar, state, line, xhr, ...}, in the list's order
  var sending = 0;
  var queue = [];

  // Sizes as the server's pages write them: decimal units, exact bytes below 1000.
  function readable(n) {
    if (n < 1000) return n + (n === 1 ? ' byte' : ' bytes');
    var units = ['kB', 'MB', 'GB', 'TB'];
    var v = n / 1000;
    var u = 0;
    while (u + 1 < units.length && Math.round(v * 10) / 10 >= 1000) { v /= 1000; u++; }
    return (v < 9.95 ? v.toFixed(1) : v.toFixed(0)) + ' ' + units[u];
  }

  // One picker takes several files; the other inputs are for the page without script.
  picker.multiple = true;
  picker.removeAttribute('name');
  picker.closest('label').querySelector('.file-label').textContent = 'Choose files';
  inputs.slice(1).forEach(function (input) {
    input.removeAttribute('name');
    input.closest('label').hidden = true;
  });
  if (folder && 'webkitdirectory' in folder) folder.closest('label').hidden = false;
  document.getElementById('drop-hint').hidden = false;
  document.querySelectorAll('.no-script').forEach(function (e) { e.hidden = true; });
  send.textContent = 'Upload';

  // Why the server would refuse this file, in words, or '' when it would take it.
  function refusal(file) {
    var name = file.name;
    var dot = name.lastIndexOf('.');
    var ext = dot > 0 || (dot === 0 && name.length > 1) ? name.slice(dot + 1).toLowerCase() : '';
    if (!ext && !takesNoExtension) {
      return 'it has no extension, and this server takes only files that have one';
    }
    if (ext && extensions.length && extensions.indexOf(ext) < 0) {
      return 'its name ends in .' + ext + ', and this server takes only ' +
        extensions.map(function (e) { return '.' + e; }).join(', ');
    }
    // A request of its own carries the file and about half a kilobyte more; a file sent
    // piece by piece has a limit of its own.
    var overhead = 512 + 3 * name.length;
    if (resumably(file)) {
      if (resumableMax && file.size > resumableMax) {
        return 'it is ' + readable(file.size) + ', and this server takes files up to ' + readable(resumableMax);
      }
    } else if (maxBody && file.size + overhead > maxBody) {
      return 'it is ' + readable(file.size) + ', and this server takes files up to ' +
        readable(Math.max(maxBody - overhead, 0));
    }
    if (quota !== null && file.size > quota) {
      return 'it is ' + readable(file.size) + ', more than the whole disk quota of ' + readable(quota);
    }
    if (spaceLeft !== null && file.size > spaceLeft) {
      return 'it is ' + readable(file.size) + ', and the disk quota has ' + readable(spaceLeft) + ' left';
    }
    return '';
  }

  function button(label, cls, aria, onClick) {
    var b = document.createElement('button');
    b.type = 'button';
    b.className = cls;
    b.textContent = label;
    b.setAttribute('aria-label', aria);
    b.addEventListener('click', onClick);
    return b;
  }

  // The entry's state in words and marks: waiting, sending N %, paused (a file sent piece
  // by piece, while the connection is down), stored with a link, refused: reason, failed:
  // retry, cancelled.
  function setState(entry, state, words) {
    var moving = state === 'sending' || state === 'paused';
    entry.state = state;
    entry.item.className = 'file-entry ' + state;
    entry.line.textContent = words;
    entry.remove.hidden = moving;
    entry.cancel.hidden = !moving && state !== 'waiting';
    entry.retry.hidden = state !== 'failed' && state !== 'cancelled';
    entry.bar.hidden = !moving;
    updateTotals();
  }

  function thumbnail(entry) {
    if (!/^image\//.test(entry.file.type) || !window.URL || !URL.createObjectURL) return;
    var img = document.createElement('img');
    img.className = 'thumb';
    img.alt = '';
    img.width = 48;
    img.height = 48;
    img.src = URL.createObjectURL(entry.file);
    entry.thumbUrl = img.src;
    entry.item.insertBefore(img, entry.item.firstChild);
  }

  function sameFile(a, b) {
    return a.name === b.name && a.size === b.size && a.lastModified === b.lastModified;
  }

  function add(files) {
    var skipped = 0;
    Array.prototype.forEach.call(files, function (file) {
      if (entries.some(function (e) { return e.state !== 'stored' && sameFile(e.file, file); })) {
        skipped++;  // the same file chosen twice is sent once
        return;
      }
      var entry = { file: file };
      var item = document.createElement('li');
      var about = document.createElement('div');
      about.className = 'file-about';
      var name = document.createElement('span');
      name.className = 'chosen-name';
      name.textContent = file.name;
      var size = document.createElement('span');
      size.className = 'chosen-size';
      size.textContent = readable(file.size);
      var line = document.createElement('span');
      line.className = 'file-state';
      about.append(name, ' ', size, line);
      var fileBar = document.createElement('progress');
      fileBar.max = 100;
      fileBar.value = 0;
      fileBar.setAttribute('aria-label', 'Progress of ' + file.name);
      var actions = document.createElement('div');
      actions.className = 'file-actions';
      entry.item = item;
      entry.line = line;
      entry.bar = fileBar;
      entry.remove = button('Remove', 'remove', 'Remove ' + file.name, function () { removeEntry(entry); });
      entry.cancel = button('Cancel', 'cancel-one', 'Cancel ' + file.name, function () { cancel(entry); });
      entry.retry = button('Retry', 'retry', 'Retry ' + file.name, function () { retry(entry); });
      actions.append(entry.cancel, entry.retry, entry.remove);
      item.append(about, fileBar, actions);
      list.appendChild(item);
      entries.push(entry);
      thumbnail(entry);
      var why = refusal(file);
      if (why) setState(entry, 'refused', 'Refused here, not sent: ' + why + '.');
      else setState(entry, 'ready', readyWords(file));
    });
    list.hidden = entries.length === 0;
    if (skipped) say(skipped + (skipped === 1 ? ' file was' : ' files were') + ' in the list already.', false);
  }

  function removeEntry(entry) {
    if (entry.state === 'sending') return;
    var i = queue.indexOf(entry);
    if (i >= 0) queue.splice(i, 1);
    entries.splice(entries.indexOf(entry), 1);
    if (entry.thumbUrl) URL.revokeObjectURL(entry.thumbUrl);
    entry.item.remove();
    list.hidden = entries.length === 0;
    updateTotals();
    picker.focus();
  }

  clear.addEventListener('click', function () {
    entries.filter(function (e) { return e.state === 'stored' || e.state === 'refused'; })
      .forEach(removeEntry);
  });

  function updateTotals() {
    var counts = {};
    entries.forEach(function (e) { counts[e.state] = (counts[e.state] || 0) + 1; });
    listActions.hidden = !(counts.stored || counts.refused);
    var busy = sending + queue.length > 0;
    cancelAll.hidden = !busy;
    form.classList.toggle('busy', busy);
    if (!busy) return;
    var total = 0;
    var done = 0;
    entries.forEach(function (e) {
      if (e.state !== 'sending' && e.state !== 'waiting' && e.state !== 'paused') return;
      total += e.file.size;
      done += e.sent || 0;
    });
    var pct = total ? Math.floor(done * 100 / total) : 0;
    progressArea.hidden = false;
    bar.value = pct;
    text.textContent = 'Sending ' + (sending + queue.length) + (sending + queue.length === 1 ? ' file' : ' files') +
      ': ' + pct + ' % of ' + readable(total);
  }

  function say(message, isError) {
    var p = document.createElement('p');
    p.className = 'status ' + (isError ? 'fail' : 'ok');
    p.setAttribute('role', isError ? 'alert' : 'status');
    p.textContent = message;
    area.textContent = '';
    area.appendChild(p);
  }

  // The query of the form's action for the n-th file of this round: each request carries
  // one file, so the n-th stored-name request (ServerNameN) and saved name become the first.
  function queryFor(n) {
    var action = form.getAttribute('action');
    var q = action.indexOf('?') >= 0 ? action.slice(action.indexOf('?') + 1) : '';
    var params = new URLSearchParams(q);
    var out = new URLSearchParams();
    params.forEach(function (v, k) {
      if (/^ServerName\d+$/.test(k) || k === 'saveas') return;
      out.append(k, v);
    });
    var named = params.get('ServerName' + n);
    if (named) out.set('ServerName1', named);
    if (params.get('saveas')) {
      var saved = params.get('saveas').split(',')[n - 1];
      if (saved && saved.trim()) out.set('saveas', saved.trim());
    }
    var s = out.toString();
    return s ? '?' + s : '';
  }

  function answerOf(xhr) {
    try {
      return JSON.parse(xhr.responseText);
    } catch (e) {
      return null;
    }
  }

  function storedLink(entry, part) {
    var link = document.createElement('a');
    link.href = part.url;
    link.className = 'stored-link';
    link.textContent = part.stored_name;
    entry.line.textContent = part.outcome === 'renamed' ? 'Stored under another name: ' : 'Stored as ';
    entry.line.appendChild(link);
    var copy = button('Copy link', 'copy', 'Copy the link to ' + part.stored_name, function () {
      var absolute = new URL(part.url, location.href).href;
      var done = function () { copy.textContent = 'Link copied'; };
      if (navigator.clipboard && navigator.clipboard.writeText) {
        navigator.clipboard.writeText(absolute).then(done, function () { window.prompt('The link:', absolute); });
      } else {
        window.prompt('The link:', absolute);
      }
    });
    entry.item.querySelector('.file-actions').insertBefore(copy, entry.remove);
    entry.copy = copy;
  }

  function finished(entry, xhr) {
    sending--;
    entry.xhr = null;
    var answer = answerOf(xhr);
    if (answer && typeof answer.space_left === 'number') spaceLeft = answer.space_left;
    var part = answer && answer.parts && answer.parts.filter(function (p) { return p.outcome !== 'field'; })[0];
    if (xhr.status === 200 && part) {
      if (part.outcome === 'stored' || part.outcome === 'renamed') {
        setState(entry, 'stored', '');
        storedLink(entry, part);
      } else {
        setState(entry, 'refused', 'Refused by the server: ' + (part.reason || part.outcome) + '.');
      }
    } else if (xhr.status === 200) {
      setState(entry, 'failed', 'Failed: the server stored nothing for it.');
    } else {
      setState(entry, 'failed', 'Failed: ' + ((answer && answer.error) || 'the server could not take it') + ' You may retry.');
    }
    pump();
  }

  function start(entry, n) {
    if (resumably(entry.file)) {
      startResumable(entry, n);
      return;
    }
    var body = new FormData();
    body.append('file1', entry.file, entry.file.name);
    var xhr = new XMLHttpRequest();
    entry.xhr = xhr;
    entry.sent = 0;
    sending++;
    xhr.open('POST', api + queryFor(n));
    xhr.setRequestHeader('Accept', 'application/json');
    setState(entry, 'sending', 'Sending: 0 %');
    xhr.upload.addEventListener('progress', function (e) {
      var pct = e.lengthComputable && e.total ? Math.floor(e.loaded * 100 / e.total) : 0;
      entry.bar.value = pct;
      entry.sent = Math.min(e.loaded, entry.file.size);
      entry.line.textContent = 'Sending: ' + pct + ' %';
      updateTotals();
    });
    xhr.upload.addEventListener('load', function () {
      entry.bar.value = 100;
      entry.sent = entry.file.size;
      entry.line.textContent = 'Sent; the server is storing it';
      entry.cancel.hidden = true;  // every byte is there: cancelling could not keep it out
    });
    xhr.addEventListener('load', function () {
      finished(entry, xhr);
    });
    xhr.addEventListener('error', function () {
      sending--;
      entry.xhr = null;
      setState(entry, 'failed', 'Failed: the connection to the server broke. You may retry.');
      pump();
    });
    xhr.addEventListener('abort', function () {
      sending--;
      entry.xhr = null;
      setState(entry, 'cancelled', 'Cancelled: not stored.');
      pump();
    });
    xhr.send(body);
  }

  // Sending piece by piece (the resumable protocol, tus 1.0). The server keeps every byte
  // a piece delivered, so after a broken connection the page asks how far it got (HEAD)
  // and goes on from there; the upload's address is kept in the browser under the file's
  // fingerprint until it is stored, so the same file chosen again after a reload resumes.
  var kPiece = 4 * 1024 * 1024;
  var kLongestPause = 30000;  // the longest wait between two tries, in milliseconds
  var kStall = 30000;         // a piece that sends nothing for this long counts as broken
  var kKeyPrefix = 'kelvo-resumable ';

  function resumably(file) {
    return !!resumableUrl && threshold > 0 && file.size > threshold;
  }

  // The key of a file's upload in the browser's storage: the same file from the same
  // input of the same page finds it again.
  function fingerprint(file) {
    return kKeyPrefix + JSON.stringify([resumableUrl, file.name, file.size, file.lastModified, 'file1']);
  }

  // The browser's storage may be off or full: the upload then resumes only while the page stays.
  function remembered(key) {
    try {
      var kept = JSON.parse(localStorage.getItem(key) || 'null');
      if (kept && kept.url && !(kept.expires && kept.expires < Date.now())) return kept;
      if (kept) localStorage.removeItem(key);
    } catch (e) { /* nothing kept */ }
    return null;
  }
  function remember(entry) {
    try {
      localStorage.setItem(entry.key, JSON.stringify({
        url: entry.url, name: entry.file.name, size: entry.file.size, offset: entry.offset, expires: entry.expires,
      }));
    } catch (e) { /* resumes only while the page stays */ }
  }
  function forget(entry) {
    try { localStorage.removeItem(entry.key); } catch (e) { /* nothing kept */ }
  }

  function percent(n, of) { return of ? Math.floor(n * 100 / of) : 0; }

  function readyWords(file) {
    var kept = resumably(file) && remembered(fingerprint(file));
    if (!kept) return 'Ready to send.';
    return 'Ready to send; an earlier upload of it stopped at ' + percent(kept.offset || 0, file.size) +
      ' %, and it goes on from there.';
  }

  // Metadata values travel in base64 of their UTF-8 bytes.
  function base64(text) {
    var bytes = new TextEncoder().encode(text);
    var s = '';
    for (var i = 0; i < bytes.length; i++) s += String.fromCharCode(bytes[i]);
    return btoa(s);
  }

  function metadata(file) {
    var pairs = [['filename', file.name], ['fieldname', 'file1']];
    if (file.type) pairs.push(['filetype', file.type]);
    return pairs.map(function (p) { return p[0] + ' ' + base64(p[1]); }).join(',');
  }

  // The server's reason in words: the JSON answer's error or its plain text.
  function wordsOf(xhr, otherwise) {
    var answer = answerOf(xhr);
    var words = answer && typeof answer.error === 'string' ? answer.error : (xhr.responseText || '').trim();
    if (!words || words.length > 500 || words.charAt(0) === '<') return otherwise;
    return words.replace(/\.$/, '');
  }

  // One request of the protocol; `done` gets the answered request, or null when the
  // connection failed, stalled or went offline (Cancel ends the send instead).
  function tus(entry, method, url, headers, body, done) {
    var xhr = new XMLHttpRequest();
    var watch = null;
    var stop = function () { if (watch) clearTimeout(watch); watch = null; };
    var alive = function () {
      stop();
      watch = setTimeout(function () { xhr.abort(); }, kStall);
    };
    entry.xhr = xhr;
    xhr.open(method, url);
    xhr.setRequestHeader('Tus-Resumable', '1.0.0');
    xhr.setRequestHeader('Accept', 'application/json');
    Object.keys(headers).forEach(function (k) { xhr.setRequestHeader(k, headers[k]); });
    if (body) {
      xhr.upload.addEventListener('progress', function (e) {
        alive();
        if (entry.onPiece) entry.onPiece(e.loaded);
      });
      // Every byte is out: the server may take its time over the last piece (it stores the
      // file then), and that is no stall.
      xhr.upload.addEventListener('load', stop);
    }
    var over = function (answered) {
      stop();
      if (entry.xhr === xhr) entry.xhr = null;
      if (entry.cancelled) return;
      done(answered ? xhr : null);
    };
    xhr.addEventListener('load', function () { over(true); });
    xhr.addEventListener('error', function () { over(false); });
    xhr.addEventListener('abort', function () { over(false); });
    alive();
    xhr.send(body || null);
  }

  function startResumable(entry, n) {
    sending++;
    entry.piecewise = true;
    entry.cancelled = false;
    entry.sent = 0;
    entry.offset = 0;
    entry.tries = 0;
    entry.busy = 0;
    entry.conflicts = 0;
    entry.restarts = 0;
    entry.key = fingerprint(entry.file);
    entry.resumedFrom = null;
    entry.bar.value = 0;
    setState(entry, 'sending', 'Sending: 0 %');
    var kept = remembered(entry.key);
    if (kept) {
      entry.url = kept.url;
      entry.expires = kept.expires;
      learnOffset(entry);
    } else {
      create(entry, n);
    }
  }

  function showSent(entry, sent) {
    var size = entry.file.size;
    entry.sent = Math.min(sent, size);
    entry.bar.value = percent(entry.sent, size);
    entry.line.textContent = 'Sending: ' + percent(entry.sent, size) + ' %' +
      (entry.resumedFrom !== null ? ' (resuming from ' + entry.resumedFrom + ' %)' : '');
    updateTotals();
  }

  function expiresOf(xhr) {
    var at = Date.parse(xhr.getResponseHeader('Upload-Expires') || '');
    return isNaN(at) ? null : at;
  }

  // An offset the server answered: digits, no more than the file holds; else null.
  function offsetOf(xhr, size) {
    var text = xhr.getResponseHeader('Upload-Offset') || '';
    var n = /^\d{1,16}$/.test(text) ? Number(text) : -1;
    return n >= 0 && n <= size ? n : null;
  }

  function create(entry, n) {
    entry.url = null;
    entry.offset = 0;
    tus(entry, 'POST', resumableUrl + queryFor(n || 1), {
      'Upload-Length': String(entry.file.size),
      'Upload-Metadata': metadata(entry.file),
    }, null, function (xhr) {
      if (!xhr) return paused(entry, function () { create(entry, n); });
      var location = xhr.getResponseHeader('Location');
      if (xhr.status === 201 && location) {
        entry.url = new URL(location, new URL(resumableUrl, document.baseURI)).href;
        entry.expires = expiresOf(xhr);
        entry.tries = 0;
        remember(entry);
        sendPiece(entry);
      } else if (xhr.status >= 500) {
        busy(entry, function () { create(entry, n); }, xhr);
      } else if (xhr.status === 429) {
        // Too many unfinished uploads from here for now: once others end, Retry can go.
        failed(entry, 'failed', 'Failed: ' + wordsOf(xhr, 'the server has too many unfinished uploads from here') +
          '. You may retry later.');
      } else {
        failed(entry, 'refused', 'Refused by the server: ' + wordsOf(xhr, 'it would not take this file') + '.');
      }
    });
  }

  // Asks the server how far the upload got, and goes on from there.
  function learnOffset(entry) {
    tus(entry, 'HEAD', entry.url, {}, null, function (xhr) {
      if (!xhr) return paused(entry, function () { learnOffset(entry); });
      var offset = offsetOf(xhr, entry.file.size);
      if (xhr.status === 404 || xhr.status === 410 ||
          (xhr.status === 200 && xhr.getResponseHeader('Upload-Length') !== String(entry.file.size))) {
        startAgain(entry);
      } else if (xhr.status === 200 && offset !== null && offset === entry.file.size) {
        // The piece that finished it arrived, but its answer did not.
        forget(entry);
        settle(entry, 'stored', 'Stored; the answer that named it was lost on the way, so look for it among the stored files.');
      } else if (xhr.status === 200 && offset !== null) {
        if (entry.resumedFrom === null && offset > 0 && !entry.offset) entry.resumedFrom = percent(offset, entry.file.size);
        entry.offset = offset;
        entry.tries = 0;
        sendPiece(entry);
      } else if (xhr.status >= 500 || xhr.status === 423) {
        busy(entry, function () { learnOffset(entry); }, xhr);
      } else {
        forget(entry);
        failed(entry, 'failed', 'Failed: the server could not say how far this file had come. You may retry.');
      }
    });
  }

  // The server let the unfinished upload go (it expired): the file starts again, once.
  function startAgain(entry) {
    forget(entry);
    entry.resumedFrom = null;
    if (entry.restarts++) {
      failed(entry, 'failed', 'Failed: the server let the unfinished upload go. You may retry.');
      return;
    }
    create(entry, entry.number);
  }

  function sendPiece(entry) {
    var from = entry.offset;
    var piece = entry.file.slice(from, Math.min(from + kPiece, entry.file.size));
    setState(entry, 'sending', '');
    entry.onPiece = function (loaded) { showSent(entry, from + loaded); };
    showSent(entry, from);
    tus(entry, 'PATCH', entry.url, {
      'Content-Type': 'application/offset+octet-stream',
      'Upload-Offset': String(from),
    }, piece, function (xhr) {
      entry.onPiece = null;
      if (!xhr) return paused(entry, function () { learnOffset(entry); });
      var offset = offsetOf(xhr, entry.file.size);
      var outcome = xhr.getResponseHeader('Kelvo-Outcome');
      if (xhr.status >= 400 && xhr.status < 500 && outcome) {
        // The file came whole, and the component's rules refused it (the name is taken, the
        // quota is full): the upload is gone at the server.
        forget(entry);
        failed(entry, 'refused', 'Refused by the server: ' + wordsOf(xhr, 'it would not store this file') + '.');
      } else if (xhr.status === 204 && offset !== null && offset > from) {
        entry.offset = offset;
        entry.expires = expiresOf(xhr) || entry.expires;
        entry.tries = 0;
        entry.busy = 0;
        entry.conflicts = 0;
        if (offset >= entry.file.size) return storedResumably(entry, xhr);
        remember(entry);
        sendPiece(entry);
      } else if ((xhr.status === 409 || xhr.status === 460 || xhr.status === 204) && ++entry.conflicts <= 1) {
        // The server holds another offset (or dropped a damaged piece): ask it at once.
        learnOffset(entry);
      } else if (xhr.status === 409 || xhr.status === 460 || xhr.status === 204 ||
                 xhr.status === 423 || xhr.status >= 500) {
        // The piece cut off before may still be running at the server; wait and ask again.
        busy(entry, function () { learnOffset(entry); }, xhr);
      } else if (xhr.status === 404 || xhr.status === 410) {
        startAgain(entry);
      } else {
        // The server refused the piece itself: the upload is of no more use, and its
        // reserved space goes back.
        forget(entry);
        terminate(entry.url);
        failed(entry, 'failed', 'Failed: ' + wordsOf(xhr, 'the server could not take it') + '. You may retry.');
      }
    });
  }

  function storedResumably(entry, xhr) {
    forget(entry);
    var name = xhr.getResponseHeader('Kelvo-Stored-Name');
    try {
      name = name ? decodeURIComponent(name) : null;
    } catch (e) {
      name = null;
    }
    var outcome = xhr.getResponseHeader('Kelvo-Outcome') || 'stored';
    var link = xhr.getResponseHeader('Kelvo-Stored-Url');
    var files = document.getElementById('files-link');
    if (!link && name && files) link = files.getAttribute('href') + '/disk/' + encodeURIComponent(name);
    settle(entry, 'stored', name ? '' : 'Stored.');
    if (name && link) storedLink(entry, { url: link, stored_name: name, outcome: outcome });
  }

  // The connection is down or the server busy: the row says so, and the next try comes
  // after a wait that doubles each time (up to half a minute), or at once when the
  // browser is back online.
  function paused(entry, again, xhr) {
    entry.tries++;
    var wait = Math.min(1000 * Math.pow(2, entry.tries - 1), kLongestPause);
    var after = xhr && Number(xhr.getResponseHeader('Retry-After'));
    if (after > 0) wait = Math.min(Math.max(wait, after * 1000), 10 * kLongestPause);
    var at = percent(entry.sent || 0, entry.file.size);
    setState(entry, 'paused', (xhr ? 'The server is busy at ' : 'Connection lost at ') + at +
      ' %: paused, resuming by itself.');
    entry.again = function () {
      clearTimeout(entry.timer);
      entry.timer = null;
      entry.again = null;
      setState(entry, 'sending', 'Resuming at ' + at + ' %');
      again();
    };
    entry.timer = setTimeout(entry.again, wait);
  }

  // The server answered, but not yet: a few more tries, then the row offers Retry.
  function busy(entry, again, xhr) {
    if (++entry.busy > 10) {
      failed(entry, 'failed', 'Failed: ' + wordsOf(xhr, 'the server could not go on with it') +
        '. You may retry; it goes on where it stopped.');
      return;
    }
    paused(entry, again, xhr);
  }

  // Asks the server to let an upload go (its working file and reserved space with it).
  // Right after a piece was cut off the server may still be busy with it (423): a few
  // more tries, a little later each time.
  function terminate(url, tries) {
    if (!url) return;
    tries = tries || 0;
    var xhr = new XMLHttpRequest();
    var later = function () {
      if (tries < 6) setTimeout(function () { terminate(url, tries + 1); }, 500 * Math.pow(2, tries));
    };
    xhr.open('DELETE', url);
    xhr.setRequestHeader('Tus-Resumable', '1.0.0');
    xhr.addEventListener('load', function () { if (xhr.status === 423 || xhr.status >= 500) later(); });
    xhr.addEventListener('error', later);
    xhr.send();
  }

  // The end of a file sent piece by piece: stored, refused, failed or cancelled.
  function settle(entry, state, words) {
    if (!entry.piecewise) return;
    entry.piecewise = false;
    clearTimeout(entry.timer);
    entry.timer = null;
    entry.again = null;
    if (state === 'stored') {
      entry.bar.value = 100;
      entry.sent = entry.file.size;
    }
    sending--;
    setState(entry, state, words);
    pump();
  }

  function failed(entry, state, words) { settle(entry, state, words); }

  function cancelResumable(entry) {
    entry.cancelled = true;
    if (entry.xhr) entry.xhr.abort();
    forget(entry);
    terminate(entry.url);
    settle(entry, 'cancelled', 'Cancelled: not stored.');
  }

  // Back online: every paused file tries again now; offline: the pieces on their way stop
  // (a silent connection could hold them for minutes) and wait.
  window.addEventListener('online', function () {
    entries.forEach(function (e) {
      if (!e.again) return;
      e.tries = 0;
      e.again();
    });
  });
  window.addEventListener('offline', function () {
    entries.forEach(function (e) { if (e.piecewise && e.xhr) e.xhr.abort(); });
  });

  // Uploads a reload left unfinished, named once the page is up: choosing the file again resumes it.
  function unfinished() {
    var names = [];
    try {
      for (var i = 0; i < localStorage.length; i++) {
        var key = localStorage.key(i);
        if (key.indexOf(kKeyPrefix) !== 0) continue;
        var kept = JSON.parse(localStorage.getItem(key) || 'null');
        if (!kept || JSON.parse(key.slice(kKeyPrefix.length))[0] !== resumableUrl) continue;
        if (kept.expires && kept.expires < Date.now()) continue;
        names.push(kept.name + ' (' + percent(kept.offset || 0, kept.size) + ' %)');
      }
    } catch (e) { /* nothing kept */ }
    if (names.length) {
      say('Unfinished here before: ' + names.join(', ') + '. Choose ' + (names.length === 1 ? 'it' : 'them') +
        ' again to go on where ' + (names.length === 1 ? 'it' : 'they') + ' stopped.', false);
    }
  }

  // Starts waiting files while fewer than three are on their way; reports when all are done.
  function pump() {
    while (sending < kAtOnce && queue.length) {
      var entry = queue.shift();
      // What the server reported since it was chosen (the quota's space left) may refuse it.
      var why = refusal(entry.file);
      if (why) setState(entry, 'refused', 'Refused here, not sent: ' + why + '.');
      else start(entry, entry.number);
    }
    updateTotals();
    if (sending === 0 && queue.length === 0) allDone();
  }

  function allDone() {
    send.disabled = false;
    var stored = 0;
    var refused = 0;
    var failed = 0;
    entries.forEach(function (e) {
      if (e.round !== round) return;
      if (e.state === 'stored') stored++;
      else if (e.state === 'refused') refused++;
      else if (e.state === 'failed' || e.state === 'cancelled') failed++;
    });
    var total = stored + refused + failed;
    progressArea.hidden = true;
    if (!total && !fieldsSent) return;
    var words = [];
    if (total && stored === total) words.push(total === 1 ? 'The file was stored' : 'All ' + total + ' files were stored');
    else if (total) words.push(stored + ' of ' + total + (total === 1 ? ' file' : ' files') + ' stored');
    if (refused) words.push(refused + ' refused');
    if (failed) words.push(failed + ' failed or cancelled');
    if (fieldsSent) words.push(fieldsSent);
    say(words.join('; ') + '.', failed > 0 || (total > 0 && stored === 0));
    text.textContent = 'Done.';
  }

  function cancel(entry) {
    if (entry.piecewise) {
      cancelResumable(entry);
      return;
    }
    if (entry.xhr) {
      entry.xhr.abort();
      return;
    }
    var i = queue.indexOf(entry);
    if (i >= 0) {
      queue.splice(i, 1);
      setState(entry, 'cancelled', 'Cancelled: not sent.');
      pump();
    }
  }

  function retry(entry) {
    if (entry.copy) entry.copy.remove();
    var why = refusal(entry.file);
    if (why) {
      setState(entry, 'refused', 'Refused here, not sent: ' + why + '.');
      return;
    }
    entry.round = round;
    setState(entry, 'waiting', 'Waiting to be sent');
    queue.push(entry);
    send.disabled = true;
    pump();
  }

  cancelAll.addEventListener('click', function () {
    queue.slice().forEach(cancel);
    entries.forEach(function (e) { if (e.xhr || e.piecewise) cancel(e); });
  });

  // The text fields, in one request of their own (nothing is sent when all are empty).
  var round = 0;
  var fieldsSent = '';
  function sendFields() {
    var body = new FormData();
    var any = false;
    form.querySelectorAll('input:not([type=file]), textarea, select').forEach(function (field) {
      if (!field.name || field.disabled) return;
      body.append(field.name, field.value);
      any = any || field.value !== '';
    });
    if (!any) return;
    sending++;
    var xhr = new XMLHttpRequest();
    xhr.open('POST', api + queryFor(1));
    xhr.setRequestHeader('Accept', 'application/json');
    var done = function (ok) {
      sending--;
      fieldsSent = ok ? 'the form\'s fields were sent' : 'the form\'s fields could not be sent';
      if (ok) form.querySelectorAll('input:not([type=file]), textarea').forEach(function (f) { f.value = ''; });
      pump();
    };
    xhr.addEventListener('load', function () { done(xhr.status === 200); });
    xhr.addEventListener('error', function () { done(false); });
    xhr.addEventListener('abort', function () { done(false); });
    xhr.send(body);
  }

  form.addEventListener('submit', function (event) {
    event.preventDefault();
    round++;
    fieldsSent = '';
    var ready = entries.filter(function (e) { return e.state === 'ready'; });
    // Files refused here count in this round's summary, once.
    entries.forEach(function (e) { if (e.state === 'refused' && !e.round) e.round = round; });
    var n = 0;
    ready.forEach(function (entry) {
      entry.number = ++n;
      entry.round = round;
      setState(entry, 'waiting', 'Waiting to be sent');
      queue.push(entry);
    });
    area.textContent = '';
    sendFields();
    if (!queue.length && !sending) {
      say(entries.length ? 'Nothing is left to send: choose more files.' : 'Choose files first.', true);
      return;
    }
    send.disabled = true;
    pump();
  });

  window.addEventListener('beforeunload', function (event) {
    if (sending + queue.length === 0) return;
    event.preventDefault();
    event.returnValue = '';
  });

  if (resumableUrl && threshold > 0) {
    // The size rule in words for the page with script: the largest file is the one sent in pieces.
    var sizeRule = document.getElementById('rule-size');
    if (sizeRule && resumableMax && (!maxBody || threshold < maxBody)) {
      sizeRule.textContent = 'Size: up to ' + readable(resumableMax) + ' (' + resumableMax.toLocaleString('en-US') +
        ' bytes) per file; a file over ' + readable(threshold) + ' goes in pieces, and when the connection ' +
        'breaks it goes on where it stopped.';
    }
    unfinished();
  }

  picker.addEventListener('change', function () {
    add(picker.files);
    picker.value = '';  // the list holds them now; choosing again adds more
  });
  if (folder) {
    folder.addEventListener('change', function () {
      // The folder's files, sub-folders' too, each under its base name (File.name).
      add(folder.files);
      folder.value = '';
    });
  }

  // The whole page takes a drop: a file dropped outside the zone is added, never opened.
  var depth = 0;
  document.addEventListener('dragenter', function (event) {
    event.preventDefault();
    depth++;
    zone.classList.add('dragging');
  });
  document.addEventListener('dragover', function (event) { event.preventDefault(); });
  document.addEventListener('dragleave', function () {
    depth = Math.max(depth - 1, 0);
    if (!depth) zone.classList.remove('dragging');
  });
  document.addEventListener('drop', function (event) {
    event.preventDefault();
    depth = 0;
    zone.classList.remove('dragging');
    if (event.dataTransfer && event.dataTransfer.files && event.dataTransfer.files.length) {
      add(event.dataTransfer.files);
    }
  });

  // Files pasted anywhere on the page (text pasted into a field stays text).
  document.addEventListener('paste', function (event) {
    var files = event.clipboardData && event.clipboardData.files;
    if (files && files.length) {
      event.preventDefault();
      add(files);
    }
  });
})();
