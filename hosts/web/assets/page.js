// The upload page's script. Without it the page is a plain form with one file per input.
// With it the page keeps its own list of chosen files (several from one input, or dropped
// on the element marked data-drop-zone, each removable), sends them itself, each under a
// field name of its own (file1, file2, ...: the component keeps one file per field name),
// shows the progress of the whole request and of each file, can cancel the transfer, warns
// before the page is left mid-upload, and puts the server's result section below the form.
// The body is built here, so its size is known exactly before anything is sent.
'use strict';
(function () {
  var form = document.getElementById('upload');
  if (!form || !window.XMLHttpRequest || !window.Blob || !window.DOMParser) return;
  var bar = document.getElementById('progress');
  var progressArea = document.getElementById('progress-area');
  var text = document.getElementById('progress-text');
  var area = document.getElementById('result-area');
  var send = document.getElementById('send');
  var cancel = document.getElementById('cancel');
  var list = document.getElementById('chosen');
  var zone = form.querySelector('[data-drop-zone]');
  var inputs = Array.prototype.slice.call(form.querySelectorAll('input[type=file]'));
  var picker = inputs[0];
  var chosen = [];   // {file, item, bar}
  var busy = null;   // the request in flight

  // Sizes as the server's pages write them: decimal units, exact bytes below 1000.
  function readable(n) {
    if (n < 1000) return n + (n === 1 ? ' byte' : ' bytes');
    var units = ['kB', 'MB', 'GB', 'TB'];
    var v = n / 1000;
    var u = 0;
    while (u + 1 < units.length && Math.round(v * 10) / 10 >= 1000) { v /= 1000; u++; }
    return (v < 9.95 ? v.toFixed(1) : v.toFixed(0)) + ' ' + units[u];
  }
  function duration(seconds) {
    if (!isFinite(seconds)) return '';
    seconds = Math.ceil(seconds);
    if (seconds < 60) return seconds + ' s';
    var m = Math.floor(seconds / 60);
    if (m < 60) return m + ' min ' + (seconds % 60) + ' s';
    return Math.floor(m / 60) + ' h ' + (m % 60) + ' min';
  }

  // One picker takes several files; the other inputs are for the page without script.
  picker.multiple = true;
  picker.removeAttribute('name');
  picker.closest('label').querySelector('.file-label').textContent = 'Choose files';
  inputs.slice(1).forEach(function (input) { input.closest('label').hidden = true; });
  document.getElementById('drop-hint').hidden = false;
  form.querySelectorAll('.no-script').forEach(function (e) { e.hidden = true; });

  function say(message, isError) {
    area.textContent = '';
    var p = document.createElement('p');
    p.className = 'status ' + (isError ? 'fail' : 'ok');
    p.setAttribute('role', isError ? 'alert' : 'status');
    p.textContent = message;
    area.appendChild(p);
  }

  function add(files) {
    for (var i = 0; i < files.length; i++) {
      var file = files[i];
      var item = document.createElement('li');
      var name = document.createElement('span');
      name.className = 'chosen-name';
      name.textContent = file.name;
      var size = document.createElement('span');
      size.className = 'chosen-size';
      size.textContent = readable(file.size);
      var fileBar = document.createElement('progress');
      fileBar.max = 100;
      fileBar.value = 0;
      fileBar.setAttribute('aria-label', 'Progress of ' + file.name);
      var remove = document.createElement('button');
      remove.type = 'button';
      remove.className = 'remove';
      remove.textContent = 'Remove';
      remove.setAttribute('aria-label', 'Remove ' + file.name);
      var entry = { file: file, item: item, bar: fileBar };
      remove.addEventListener('click', removeEntry.bind(null, entry));
      item.append(name, size, fileBar, remove);
      list.appendChild(item);
      chosen.push(entry);
    }
    list.hidden = chosen.length === 0;
  }
  function removeEntry(entry) {
    if (busy) return;
    chosen.splice(chosen.indexOf(entry), 1);
    entry.item.remove();
    list.hidden = chosen.length === 0;
    picker.focus();
  }
  function clearChosen() {
    chosen.forEach(function (e) { e.item.remove(); });
    chosen = [];
    list.hidden = true;
  }

  picker.addEventListener('change', function () {
    add(picker.files);
    picker.value = '';  // the list holds them now; choosing again adds more
  });
  ['dragenter', 'dragover'].forEach(function (type) {
    zone.addEventListener(type, function (event) {
      event.preventDefault();
      zone.classList.add('dragging');
    });
  });
  ['dragleave', 'drop'].forEach(function (type) {
    zone.addEventListener(type, function () { zone.classList.remove('dragging'); });
  });
  zone.addEventListener('drop', function (event) {
    event.preventDefault();
    if (!busy && event.dataTransfer && event.dataTransfer.files) add(event.dataTransfer.files);
  });

  // The multipart body as a browser writes it, with the place of each file in it.
  function quoted(s) {
    return s.replace(/"/g, '%22').replace(/\r/g, '%0D').replace(/\n/g, '%0A');
  }
  function buildBody() {
    var boundary = '----KelvoUpload' + Math.random().toString(16).slice(2) + Date.now().toString(16);
    var parts = [];
    var encoder = new TextEncoder();
    var offset = 0;
    function push(piece) {
      parts.push(piece);
      offset += typeof piece === 'string' ? encoder.encode(piece).length : piece.size;
    }
    form.querySelectorAll('input:not([type=file]), textarea, select').forEach(function (field) {
      if (!field.name || field.disabled) return;
      push('--' + boundary + '\r\nContent-Disposition: form-data; name="' + quoted(field.name) +
        '"\r\n\r\n' + field.value.replace(/\r?\n/g, '\r\n') + '\r\n');
    });
    var ranges = [];
    chosen.forEach(function (entry, i) {
      push('--' + boundary + '\r\nContent-Disposition: form-data; name="file' + (i + 1) +
        '"; filename="' + quoted(entry.file.name) + '"\r\nContent-Type: ' +
        (entry.file.type || 'application/octet-stream') + '\r\n\r\n');
      ranges.push({ entry: entry, start: offset, end: offset + entry.file.size });
      push(entry.file);
      push('\r\n');
    });
    push('--' + boundary + '--\r\n');
    return { blob: new Blob(parts), boundary: boundary, ranges: ranges };
  }

  function show(html, status) {
    var doc = new DOMParser().parseFromString(html, 'text/html');
    var result = doc.getElementById('result');
    area.textContent = '';
    if (result) {
      area.appendChild(document.importNode(result, true));
    } else {
      say('The server answered ' + status + '.', true);
    }
    area.scrollIntoView({ block: 'start' });
    area.focus();
  }

  function finish() {
    busy = null;
    send.disabled = false;
    cancel.hidden = true;
    form.classList.remove('busy');
  }

  window.addEventListener('beforeunload', function (event) {
    if (!busy) return;
    event.preventDefault();
    event.returnValue = '';
  });

  cancel.addEventListener('click', function () {
    if (busy) busy.abort();
  });

  form.addEventListener('submit', function (event) {
    event.preventDefault();
    if (busy) return;
    var body = buildBody();
    var limit = Number(form.getAttribute('data-max-body') || 0);
    if (limit && body.blob.size > limit) {
      say('This upload comes to ' + readable(body.blob.size) + ' (' + body.blob.size +
        ' bytes, the form\'s fields included); the server takes ' + readable(limit) + ' (' +
        limit + ' bytes) at most. Remove a file or two and try again.', true);
      area.focus();
      return;
    }
    var xhr = new XMLHttpRequest();
    busy = xhr;
    xhr.open('POST', form.getAttribute('action'));
    xhr.setRequestHeader('Accept', 'text/html');
    xhr.setRequestHeader('X-Requested-With', 'XMLHttpRequest');
    xhr.setRequestHeader('Content-Type', 'multipart/form-data; boundary=' + body.boundary);
    progressArea.hidden = false;
    bar.value = 0;
    text.textContent = '0 % of ' + readable(body.blob.size);
    send.disabled = true;
    cancel.hidden = false;
    form.classList.add('busy');
    area.textContent = '';
    var started = Date.now();
    xhr.upload.addEventListener('progress', function (e) {
      var total = e.lengthComputable ? e.total : body.blob.size;
      var pct = total ? Math.floor(e.loaded * 100 / total) : 100;
      bar.value = pct;
      var seconds = (Date.now() - started) / 1000;
      var speed = seconds > 0.2 ? e.loaded / seconds : 0;
      var left = speed ? (total - e.loaded) / speed : Infinity;
      text.textContent = pct + ' %: ' + readable(e.loaded) + ' of ' + readable(total) +
        (speed ? ', ' + readable(Math.round(speed)) + '/s, ' + duration(left) + ' left' : '');
      body.ranges.forEach(function (r) {
        var size = r.end - r.start;
        var done = Math.min(Math.max(e.loaded - r.start, 0), size);
        r.entry.bar.value = size ? Math.floor(done * 100 / size) : (e.loaded >= r.end ? 100 : 0);
      });
    });
    xhr.upload.addEventListener('load', function () {
      // Every byte is sent: from here the server stores the files, and cancelling could
      // no longer keep them out.
      cancel.hidden = true;
      bar.value = 100;
      text.textContent = 'Sent ' + readable(body.blob.size) + '; waiting for the server';
    });
    xhr.addEventListener('load', function () {
      finish();
      var stored = /id="status"[^>]*>1</.test(xhr.responseText) && xhr.status === 200;
      text.textContent = 'Done: the server answered.';
      show(xhr.responseText, xhr.status);
      if (stored) {
        // Sent and stored: nothing is left to send a second time.
        clearChosen();
        form.reset();
      }
    });
    xhr.addEventListener('error', function () {
      finish();
      text.textContent = '';
      say('The transfer failed: the connection to the server broke. Nothing was stored.', true);
      area.focus();
    });
    xhr.addEventListener('abort', function () {
      finish();
      bar.value = 0;
      text.textContent = '';
      body.ranges.forEach(function (r) { r.entry.bar.value = 0; });
      say('Upload cancelled: the server received part of the request only and stored nothing.', true);
      area.focus();
    });
    xhr.send(body.blob);
  });
})();
