// The upload page's script: sends the upload form with XMLHttpRequest (whose upload events
// give the progress), to the action built from the settings form as it stands, and puts
// the result section of the answer below the form. The answer is the server's own escaped
// HTML. Without script the page is a plain form.
'use strict';
(function () {
  var form = document.getElementById('upload');
  var settings = document.getElementById('settings');
  if (!form || !settings || !window.XMLHttpRequest || !window.FormData) return;
  var bar = document.getElementById('progress');
  var text = document.getElementById('progress-text');
  var area = document.getElementById('result-area');
  var send = document.getElementById('send');

  // The settings that count are the ones applied (in the action), as without script:
  // values typed into the settings form but not applied are not used.
  function actionUrl() {
    return form.getAttribute('action');
  }

  function show(html, status) {
    var doc = new DOMParser().parseFromString(html, 'text/html');
    var result = doc.getElementById('result');
    area.textContent = '';
    if (result) {
      area.appendChild(document.importNode(result, true));
    } else {
      var p = document.createElement('p');
      p.className = 'status fail';
      p.textContent = 'The server answered ' + status + '.';
      area.appendChild(p);
    }
  }

  function bodyTooLarge() {
    var limit = Number(form.getAttribute('data-max-body') || 0);
    if (!limit) return false;
    var total = 0;
    form.querySelectorAll('input[type=file]').forEach(function (input) {
      for (var i = 0; i < input.files.length; i++) total += input.files[i].size;
    });
    if (total <= limit) return false;
    text.textContent = 'The files come to ' + total + ' bytes; the server takes ' + limit + ' at most.';
    return true;
  }

  form.addEventListener('submit', function (event) {
    event.preventDefault();
    if (bodyTooLarge()) return;
    var xhr = new XMLHttpRequest();
    xhr.open('POST', actionUrl());
    xhr.setRequestHeader('Accept', 'text/html');
    bar.hidden = false;
    bar.value = 0;
    text.textContent = '0 %';
    send.disabled = true;
    xhr.upload.addEventListener('progress', function (e) {
      if (!e.lengthComputable) return;
      var pct = Math.floor(e.loaded * 100 / e.total);
      bar.value = pct;
      text.textContent = pct + ' % of ' + e.total + ' bytes';
    });
    xhr.addEventListener('load', function () {
      bar.value = 100;
      text.textContent = 'done';
      send.disabled = false;
      show(xhr.responseText, xhr.status);
    });
    xhr.addEventListener('error', function () {
      send.disabled = false;
      text.textContent = 'the transfer failed';
    });
    xhr.send(new FormData(form));
  });
})();
