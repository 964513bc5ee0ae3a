// Drives the system chromium with playwright-core through the upload page at desktop
// (1280 px) and phone (390 px) width, with script and as a plain form: each file in a
// request of its own, one refused before sending and never sent, a failed file retried, a
// file cancelled, a folder, a paste, a drop outside the zone, thumbnails, copy-link; the
// plain form's Post/Redirect/Get and the result's layout; /settings only where the operator
// opened the settings; the operator's delete with its confirmation; the dark scheme; no
// sideways scrolling and element boxes where the narrow layout once went wrong. Screenshots
// of each page go to SHOTS.
// usage: node browser_upload.mjs URL UPLOAD_DIR SCRATCH SMALL_URL FILTERED_URL ADMIN_URL ADMIN_UPLOADS
//   FILTERED_UPLOADS SHOTS
// (URL's settings are open; FILTERED takes .txt and .png only, its settings locked; the admin
// server's operator password is "operator secret"; SMALL takes bodies up to 100000 bytes)
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';

const [url, uploadDir, scratch, smallUrl, filteredUrl, adminUrl, adminUploads, filteredUploads, shots] =
  process.argv.slice(2);
// A server with --quota 1000, when given.
const quotaUrl = process.env.KELVO_QUOTA_SERVER || '';
// POLICY=URL=UPLOAD_DIR for each conflict policy the server was started with, when it has them.
const conflictServers = (process.env.KELVO_CONFLICT_SERVERS || '').split(' ').filter(Boolean)
  .map((s) => { const [policy, at, dir] = s.split('|'); return { policy, at, dir }; });
mkdirSync(shots, { recursive: true });
let failures = 0;
function check(what, ok, detail = '') {
  if (!ok) {
    failures++;
    console.error(`FAIL: ${what}${detail ? `: ${detail}` : ''}`);
  }
}

const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];

const allBytes = Buffer.concat([Buffer.from([...Array(256).keys()]), randomBytes(50000)]);
const pdf = Buffer.from('%PDF-1.4 not really a document\n');
const notes = Buffer.from('notes of the meeting\n');
// A 2 x 2 PNG, red, green, blue and white.
const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP4z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==', 'base64');
const bytesPath = join(scratch, 'all-bytes.bin');
const pdfPath = join(scratch, 'résumé 2026.pdf');
const notesPath = join(scratch, 'notes.txt');
const exePath = join(scratch, 'setup.exe');
const pngPath = join(scratch, 'pixels.png');
const longPath = join(scratch, `${'a-very-long-file-name-without-any-break'.repeat(3)}.txt`);
writeFileSync(bytesPath, allBytes);
writeFileSync(pdfPath, pdf);
writeFileSync(notesPath, notes);
writeFileSync(exePath, 'MZ');
writeFileSync(pngPath, png);
writeFileSync(longPath, 'long');
const folderPath = join(scratch, 'a folder');
mkdirSync(join(folderPath, 'inner', 'deeper'), { recursive: true });
writeFileSync(join(folderPath, 'top.txt'), 'top');
writeFileSync(join(folderPath, 'inner', 'middle.txt'), 'middle');
writeFileSync(join(folderPath, 'inner', 'deeper', 'bottom.txt'), 'bottom');
const hostile = '<script>alert(1)</script> & "quotes" \'too\'';

function launch(javaScriptEnabled, width, colorScheme = 'light', httpCredentials = undefined) {
  // A fresh profile for every run; the sandbox is off only where it cannot work (root).
  return chromium.launchPersistentContext(mkdtempSync(join(scratch, 'profile-')), {
    executablePath,
    headless: true,
    args,
    chromiumSandbox: process.getuid() !== 0,
    javaScriptEnabled,
    viewport: { width, height: 800 },
    colorScheme,
    httpCredentials,
  });
}

async function withPage(what, javaScriptEnabled, width, body, colorScheme, httpCredentials) {
  const context = await launch(javaScriptEnabled, width, colorScheme, httpCredentials);
  try {
    const page = context.pages()[0] || (await context.newPage());
    page.on('dialog', async (d) => {
      if (d.type() !== 'beforeunload') check(`${what}: no script from the page's values runs`, false, d.message());
      await d.dismiss().catch(() => {});
    });
    await body(page, context);
  } catch (e) {
    check(`${what}: the run`, false, e.stack || String(e));
  } finally {
    await context.close();
  }
}

async function shot(page, name) {
  await page.screenshot({ path: join(shots, `${name}.png`), fullPage: true });
}

// Nothing is wider than the viewport: neither the page nor any element sticks out.
async function fitsTheWidth(what, page, width) {
  const scroll = await page.evaluate(() => document.documentElement.scrollWidth);
  check(`${what}: no sideways scrolling at ${width} px`, scroll <= width, `scrollWidth ${scroll}`);
  const wide = await page.$$eval('body *', (els, w) => els
    .filter((e) => e.offsetParent !== null)
    .map((e) => [e.tagName + (e.id ? `#${e.id}` : '') + (e.className ? `.${String(e.className).split(' ')[0]}` : ''),
      Math.round(e.getBoundingClientRect().right)])
    .filter(([, right]) => right > w + 1), width);
  check(`${what}: no element wider than ${width} px`, wide.length === 0, JSON.stringify(wide.slice(0, 5)));
}

// Every control a finger uses is at least 44 px tall.
async function touchTargets(what, page) {
  const small = await page.$$eval('button:not([hidden]), input, select, textarea, a', (els) => els
    .filter((e) => e.offsetParent !== null && e.type !== 'hidden')
    .map((e) => [e.id || e.name || e.textContent.trim().slice(0, 20), e.getBoundingClientRect().height])
    .filter(([, h]) => h < 44));
  check(`${what}: touch targets of at least 44 px`, small.length === 0, JSON.stringify(small));
}

// No status number and no member name in what a visitor reads.
async function wordsNotNumbers(what, page) {
  const text = await page.evaluate(() => document.body.innerText);
  check(`${what}: no status number shown`, !/Status -?\d/.test(text) && !/\(status -?\d/.test(text), text.slice(0, 300));
  check(`${what}: no member names shown`, !/GetLastErr|FileExtensionList|UserDiskQuota/.test(text), text.slice(0, 300));
}

const picker = '#upload input[type=file] >> nth=0';

// The page's list: each file's name, state and what its line says.
async function listed(page) {
  return page.$$eval('#chosen li', (items) => items.map((li) => ({
    name: li.querySelector('.chosen-name').textContent,
    state: li.className.replace('file-entry ', ''),
    line: li.querySelector('.file-state').textContent,
    link: li.querySelector('.stored-link') ? li.querySelector('.stored-link').getAttribute('href') : null,
  })));
}

async function settled(page) {
  await page.waitForFunction(() => {
    const items = [...document.querySelectorAll('#chosen li')];
    return items.length && items.every((li) => !/\b(waiting|sending)\b/.test(li.className)) &&
      document.querySelector('#result-area .status');
  }, null, { timeout: 30000 });
}

// Counts the requests that carry files to the API.
function apiPosts(page) {
  const posts = [];
  page.on('request', (r) => {
    if (r.method() === 'POST' && r.url().includes('/api/uploads')) posts.push(r.postDataBuffer() || Buffer.alloc(0));
  });
  return posts;
}

// With script: three files, one refused before sending and never sent, the others each in
// a request of their own; the text fields in one request of their own; a thumbnail for the
// image; copy-link; the list kept until cleared.
async function threeOneRefused(width) {
  const what = `with script at ${width} px: three files, one refused before sending`;
  await withPage(what, true, width, async (page, context) => {
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(filteredUrl).origin });
    const posts = apiPosts(page);
    await page.goto(filteredUrl);
    check(`${what}: the upload page`, (await page.title()) === 'Kelvo Upload');
    const accept = await page.getAttribute(picker, 'accept');
    check(`${what}: accept from the extension list`, accept === '.txt,.png', accept);
    check(`${what}: no settings form for visitors`, (await page.$('#settings')) === null);
    await touchTargets(what, page);
    await page.fill('#upload input[name=name]', 'Zoë Tester');
    await page.fill('#upload textarea[name=note]', hostile);
    await page.setInputFiles(picker, [notesPath, exePath, pngPath]);
    let items = await listed(page);
    const exe = items.find((i) => i.name === 'setup.exe');
    check(`${what}: the refused file is marked with its reason`, exe && exe.state === 'refused' &&
      exe.line.includes('.exe') && exe.line.includes('.txt, .png'), JSON.stringify(items));
    const thumb = await page.$eval('#chosen li:nth-child(3) img.thumb', (img) => ({ src: img.src, w: img.naturalWidth }))
      .catch(() => null);
    check(`${what}: a thumbnail of the image, made in the page`, thumb && thumb.src.startsWith('blob:') && thumb.w === 2,
      JSON.stringify(thumb));
    await shot(page, `chosen-${width}`);
    await page.click('#send');
    await settled(page);
    items = await listed(page);
    check(`${what}: the others stored, each with a link`, JSON.stringify(items.map((i) => [i.name, i.state])) ===
      JSON.stringify([['notes.txt', 'stored'], ['setup.exe', 'refused'], ['pixels.png', 'stored']]), JSON.stringify(items));
    check(`${what}: one request per file and one for the fields`, posts.length === 3, String(posts.length));
    check(`${what}: the refused file was never sent`, !posts.some((b) => b.includes('setup.exe')));
    check(`${what}: one file per request`, posts.every((b) => (b.toString('latin1').match(/filename=/g) || []).length <= 1));
    check(`${what}: the fields in a request of their own`, posts.some((b) => b.includes('Zoë Tester') && !b.includes('filename=')));
    check(`${what}: stored as sent`, readFileSync(join(filteredUploads, 'notes.txt')).equals(notes) &&
      readFileSync(join(filteredUploads, 'pixels.png')).equals(png));
    check(`${what}: nothing refused on disk`, !existsSync(join(filteredUploads, 'setup.exe')));
    const said = await page.textContent('#result-area .status');
    check(`${what}: the summary in words`, said.includes('2 of 3 files stored') && said.includes('1 refused'), said);
    const liveRegion = await page.getAttribute('#progress-text', 'aria-live');
    check(`${what}: progress in a live region`, liveRegion === 'polite');
    check(`${what}: the result region is named`, (await page.getAttribute('#result-area', 'aria-label')) === 'Upload result');
    await page.click('#chosen li:nth-child(1) button.copy');
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    // The address of the name the server stored: both widths send notes.txt, so the second
    // gets the next free name under the default conflict policy.
    const copiedName = decodeURIComponent(new URL(copied).pathname.split('/').pop());
    check(`${what}: copy-link copies the stored file's address`,
      copied.startsWith(new URL('files/disk/', filteredUrl).href) && /^notes( \(\d+\))?\.txt$/.test(copiedName) &&
      existsSync(join(filteredUploads, copiedName)) && readFileSync(join(filteredUploads, copiedName)).equals(notes), copied);
    await wordsNotNumbers(what, page);
    await fitsTheWidth(what, page, width);
    await shot(page, `stored-${width}`);
    await page.click('#clear');
    check(`${what}: the list cleared when the person asks`, (await page.$$('#chosen li')).length === 0);
  });
}

// With script: a file whose request fails gets Retry, and the retry stores it.
async function retried(width) {
  const what = `with script at ${width} px: a failed file retried`;
  await withPage(what, true, width, async (page) => {
    let broken = 1;
    await page.route('**/api/uploads*', (route) => (broken-- > 0 ? route.abort('connectionreset') : route.continue()));
    await page.goto(`${url}?prefix=retry${width}_`);
    await page.setInputFiles(picker, [pdfPath]);
    await page.click('#send');
    await settled(page);
    let items = await listed(page);
    check(`${what}: failed, with Retry`, items[0]?.state === 'failed' && await page.isVisible('#chosen li button.retry'),
      JSON.stringify(items));
    check(`${what}: the failure is an alert`, (await page.getAttribute('#result-area .status', 'role')) === 'alert');
    await shot(page, `failed-${width}`);
    await page.click('#chosen li button.retry');
    await page.waitForSelector('#chosen li.stored', { timeout: 30000 });
    items = await listed(page);
    check(`${what}: stored on retry`, items[0]?.state === 'stored' &&
      readFileSync(join(uploadDir, `retry${width}_résumé 2026.pdf`)).equals(pdf), JSON.stringify(items));
  });
}

// With script: a folder (sub-folders' files under their base names), a paste, and a drop
// outside the zone, which adds the file and never opens it.
async function folderPasteDrop(width) {
  const what = `with script at ${width} px: a folder, a paste and a drop`;
  await withPage(what, true, width, async (page) => {
    await page.goto(`${url}?prefix=more${width}_`);
    check(`${what}: a folder can be chosen`, await page.isVisible('#folder'));
    await page.setInputFiles('#folder', folderPath);
    await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(new File(['pasted bytes'], 'pasted.txt', { type: 'text/plain' }));
      document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true }));
    });
    const transfer = await page.evaluateHandle(() => {
      const dt = new DataTransfer();
      dt.items.add(new File(['dropped bytes'], 'dropped.txt', { type: 'text/plain' }));
      return dt;
    });
    const before = page.url();
    await page.dispatchEvent('h1', 'dragenter', { dataTransfer: transfer });
    await page.dispatchEvent('h1', 'dragover', { dataTransfer: transfer });
    await page.dispatchEvent('h1', 'drop', { dataTransfer: transfer });
    check(`${what}: a drop outside the zone does not leave the page`, page.url() === before);
    // At most three files on their way at once, counted by the page's own requests.
    await page.evaluate(() => {
      window.inFlight = 0;
      window.most = 0;
      // The count goes down before the page's own handlers run (they start the next file).
      const open = XMLHttpRequest.prototype.open;
      XMLHttpRequest.prototype.open = function (...a) {
        let done = false;
        const down = () => { if (!done) { done = true; window.inFlight--; } };
        for (const type of ['load', 'error', 'abort']) this.addEventListener(type, down);
        return open.apply(this, a);
      };
      const send = XMLHttpRequest.prototype.send;
      XMLHttpRequest.prototype.send = function (body) {
        window.most = Math.max(window.most, ++window.inFlight);
        return send.call(this, body);
      };
    });
    const names = (await listed(page)).map((i) => i.name).sort();
    check(`${what}: every file on the list under its base name`, JSON.stringify(names) ===
      JSON.stringify(['bottom.txt', 'dropped.txt', 'middle.txt', 'pasted.txt', 'top.txt']), JSON.stringify(names));
    await page.click('#send');
    await settled(page);
    const most = await page.evaluate(() => window.most);
    check(`${what}: at most three at once`, most >= 1 && most <= 3, String(most));
    for (const [name, bytes] of [['top.txt', 'top'], ['middle.txt', 'middle'], ['bottom.txt', 'bottom'],
      ['pasted.txt', 'pasted bytes'], ['dropped.txt', 'dropped bytes']]) {
      const stored = join(uploadDir, `more${width}_${name}`);
      check(`${what}: ${name} stored`, existsSync(stored) && readFileSync(stored, 'utf8') === bytes);
    }
  });
}

// With script: Cancel stops one file, which is not stored; leaving mid-upload warns.
async function cancelled(width) {
  const what = `with script at ${width} px: Cancel`;
  const big = join(scratch, `cancelled-${width}.bin`);
  writeFileSync(big, randomBytes(6_000_000));
  await withPage(what, true, width, async (page, context) => {
    await page.goto(`${url}?prefix=cancel${width}_`);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: 500_000 });
    await page.setInputFiles(picker, big);
    await page.click('#send');
    await page.waitForFunction(() => /Sending: [1-9]/.test(document.querySelector('#chosen li .file-state').textContent),
      null, { timeout: 20000 });
    check(`${what}: no Remove while it is sent`, !(await page.isVisible('#chosen li button.remove')));
    check(`${what}: the file's own progress`, Number(await page.getAttribute('#chosen li progress', 'value')) > 0);
    await shot(page, `sending-${width}`);
    await page.click('#chosen li button.cancel-one');
    await page.waitForSelector('#chosen li.cancelled', { timeout: 10000 });
    await page.waitForSelector('#result-area .status');
    const left = readdirSync(uploadDir).filter((n) => n.startsWith(`cancel${width}_`));
    check(`${what}: nothing stored`, left.length === 0, left.join(', '));
    await page.click('#chosen li button.retry');
    await page.waitForFunction(() => /Sending/.test(document.querySelector('#chosen li .file-state').textContent));
    let asked = false;
    page.once('dialog', (d) => { asked = d.type() === 'beforeunload'; });
    await page.close({ runBeforeUnload: true });
    await new Promise((r) => setTimeout(r, 1000));
    check(`${what}: leaving mid-upload warns`, asked);
  });
}

// With script a file over the size limit is refused in the list before sending; a plain
// form gets the server's 413 page.
async function overLimit(javaScriptEnabled) {
  const what = javaScriptEnabled ? 'over the limit, with script' : 'over the limit, without script';
  const big = join(scratch, 'nearly.bin');
  writeFileSync(big, randomBytes(99950));
  await withPage(what, javaScriptEnabled, 1280, async (page) => {
    const posts = apiPosts(page);
    await page.goto(smallUrl);
    if (javaScriptEnabled) {
      await page.setInputFiles(picker, big);
      const items = await listed(page);
      check(`${what}: refused before sending`, items[0]?.state === 'refused' && items[0].line.includes('files up to'),
        JSON.stringify(items));
      await page.click('#send');
      check(`${what}: never sent`, posts.length === 0);
    } else {
      await page.setInputFiles('#upload input[name=file1]', big);
      const [response] = await Promise.all([page.waitForNavigation(), page.click('#send')]);
      check(`${what}: 413`, response && response.status() === 413, response && String(response.status()));
      check(`${what}: titled as such`, (await page.textContent('h1')) === 'Request too large');
      check(`${what}: the server's failure is an alert`, (await page.getAttribute('.status.fail', 'role')) === 'alert');
    }
  });
}

// Without script: one request with the component's rules, through Post/Redirect/Get; the
// result's cards at 390 px keep each link out of the label column.
async function plainForm(width) {
  const what = `without script at ${width} px`;
  await withPage(what, false, width, async (page) => {
    const prefix = `plain${width}_`;
    await page.goto(`${url}settings`);
    await fitsTheWidth(`${what}, the settings page`, page, width);
    const legend = await page.$eval('#settings legend', (l) => {
      const f = l.closest('fieldset').getBoundingClientRect();
      const r = l.getBoundingClientRect();
      return r.left >= f.left && r.right <= f.right && r.height < 40;
    });
    check(`${what}: the settings legend stays on the border`, legend);
    const label = await page.textContent('label[for=setting-ext]');
    check(`${what}: settings labelled in words, the member small beside`, label.includes('Accepted extensions') &&
      (await page.textContent('label[for=setting-ext] small.member')) === 'FileExtensionList', label);
    await shot(page, `settings-${width}`);
    await page.fill('#settings input[name=prefix]', prefix);
    await Promise.all([page.waitForNavigation(), page.click('#apply')]);
    check(`${what}: settings in the address`, page.url().includes(`prefix=${prefix}`), page.url());
    await fitsTheWidth(`${what}, the page`, page, width);
    await touchTargets(what, page);
    await shot(page, `plain-page-${width}`);
    await page.fill('#upload input[name=name]', 'Zoë Tester');
    await page.setInputFiles('#upload input[name=file1]', pdfPath);
    await page.setInputFiles('#upload input[name=file3]', bytesPath);
    const posts = [];
    page.on('request', (r) => { if (r.isNavigationRequest()) posts.push(r.method()); });
    const [response] = await Promise.all([page.waitForNavigation(), page.click('#send')]);
    check(`${what}: sent on to the result's own address`, /\/result\/[0-9a-f]{32}$/.test(page.url()), page.url());
    check(`${what}: the result page answers 200`, response && response.status() === 200, response && String(response.status()));
    const files = await page.$$eval('#result #files tr.part', (rows) => rows.map((r) => [
      r.querySelector('.form-name').textContent, r.querySelector('.file-name').textContent]));
    check(`${what}: the stored files`, JSON.stringify(files) ===
      JSON.stringify([['file1', `${prefix}résumé 2026.pdf`], ['file3', `${prefix}all-bytes.bin`]]), JSON.stringify(files));
    check(`${what}: the binary file stored as sent`, readFileSync(join(uploadDir, `${prefix}all-bytes.bin`)).equals(allBytes));
    const inLabelColumn = await page.$$eval('#files td a', (links) => links.filter((a) => {
      const td = a.closest('td');
      const left = td.getBoundingClientRect().left + parseFloat(getComputedStyle(td).paddingLeft);
      return a.getBoundingClientRect().left < left - 1;
    }).length);
    check(`${what}: no link inside the label column`, inLabelColumn === 0, String(inLabelColumn));
    await wordsNotNumbers(what, page);
    await fitsTheWidth(`${what}, the result`, page, width);
    await shot(page, `plain-result-${width}`);
    await page.reload();
    check(`${what}: a reload asks for the page again, it does not send the upload`,
      JSON.stringify(posts) === JSON.stringify(['POST', 'GET', 'GET']), JSON.stringify(posts));
    check(`${what}: the reloaded result`, (await page.textContent('#result #summary')) === 'All 2 files were stored');
  });
}

// Without script the component's rules hold: a refused file takes the other back, each named
// with its reason in words; the failure is an alert.
async function refusedPlain(width) {
  const what = `without script at ${width} px: a refused file`;
  await withPage(what, false, width, async (page) => {
    await page.goto(filteredUrl);
    await page.setInputFiles('#upload input[name=file1]', notesPath);
    await page.setInputFiles('#upload input[name=file2]', exePath);
    await Promise.all([page.waitForNavigation(), page.click('#send')]);
    const fates = await page.$$eval('#result #files tr.part .fate', (cells) => cells.map((c) => c.textContent));
    check(`${what}: each file's reason in words`, fates[0]?.includes('taken back') && fates[1]?.includes('ends in .exe'),
      JSON.stringify(fates));
    check(`${what}: the status line is an alert`, (await page.getAttribute('#status-line', 'role')) === 'alert');
    await wordsNotNumbers(what, page);
    await fitsTheWidth(what, page, width);
    await shot(page, `refused-plain-${width}`);
  });
}

// /settings is there only where the operator opened the settings.
async function settingsOnlyWhenOpen() {
  const what = 'the settings page';
  await withPage(what, true, 1280, async (page) => {
    const locked = await page.goto(`${filteredUrl}settings`);
    check(`${what}: absent while locked`, locked.status() === 404, String(locked.status()));
    await page.goto(filteredUrl);
    check(`${what}: no link to it while locked`, (await page.$('#settings-link')) === null);
    await page.goto(`${filteredUrl}?ext=exe`);
    check(`${what}: a locked setting in the address changes nothing`, (await page.textContent('#rule-types')).includes('.txt'));
    const open = await page.goto(`${url}settings`);
    check(`${what}: there where opened`, open.status() === 200);
    await page.goto(url);
    check(`${what}: linked where opened`, (await page.$('#settings-link')) !== null);
  });
}

// The operator signs in, sorts and pages in operator mode, and deletes with a confirmation.
async function operatorDelete(javaScriptEnabled, width) {
  const what = `the operator deletes a stored file at ${width} px ${javaScriptEnabled ? 'with' : 'without'} script`;
  const doomed = `unwanted-${width}-${javaScriptEnabled}.txt`;
  writeFileSync(join(adminUploads, doomed), 'gone soon');
  writeFileSync(join(adminUploads, 'kept.txt'), 'stays');
  await withPage(what, javaScriptEnabled, width, async (page) => {
    await page.goto(`${adminUrl}files`);
    check(`${what}: no delete before signing in`, (await page.$('button.delete')) === null);
    await page.click('#sign-in');
    await page.waitForSelector('button.delete');
    const sortLink = await page.getAttribute('#stored th a[data-sort=size]', 'href');
    check(`${what}: sorting keeps operator mode`, sortLink.includes('operator=1'), sortLink);
    check(`${what}: a way to sign out`, await page.isVisible('#sign-out'));
    const looks = await page.$eval('button.delete', (b) => {
      const send = getComputedStyle(b).backgroundColor;
      return { send, accent: getComputedStyle(document.documentElement).getPropertyValue('--accent') };
    });
    check(`${what}: Delete is not the primary button`, looks.send !== 'rgb(11, 87, 208)', JSON.stringify(looks));
    const cellInRow = await page.$$eval('#stored tr', (rows) => rows.slice(1).every((tr) => {
      const td = tr.querySelector('td.actions');
      if (!td) return true;
      const r = tr.getBoundingClientRect();
      const c = td.getBoundingClientRect();
      return c.left >= r.left - 1 && c.right <= r.right + 1 && c.top >= r.top - 1 && c.bottom <= r.bottom + 1;
    }));
    check(`${what}: the Delete cell inside its row`, cellInRow);
    await fitsTheWidth(what, page, width);
    await shot(page, `operator-${width}-${javaScriptEnabled ? 'js' : 'plain'}`);
    await Promise.all([page.waitForNavigation(), page.click(`button[aria-label="Delete ${doomed}"]`)]);
    check(`${what}: the first click asks`, existsSync(join(adminUploads, doomed)) &&
      (await page.textContent('h1')).startsWith('Delete'));
    await shot(page, `confirm-${width}-${javaScriptEnabled ? 'js' : 'plain'}`);
    await Promise.all([page.waitForNavigation(), page.click('#confirm-delete')]);
    const said = await page.textContent('#message');
    check(`${what}: says so`, said === `Deleted ${doomed}.`, said);
    check(`${what}: the file is gone`, !existsSync(join(adminUploads, doomed)));
    check(`${what}: the other stays`, existsSync(join(adminUploads, 'kept.txt')));
  }, 'light', { username: 'operator', password: 'operator secret' });
}

// The quota: a file larger than the whole quota is refused when chosen; once the server has
// said how much is left, a file that does not fit is refused before it is sent.
async function quotaLeft() {
  const what = 'the quota checked before sending';
  const whole = join(scratch, 'over-quota.txt');
  const part = join(scratch, 'six-hundred.txt');
  const more = join(scratch, 'six-hundred-more.txt');
  writeFileSync(whole, 'q'.repeat(2000));
  writeFileSync(part, 'p'.repeat(600));
  writeFileSync(more, 'm'.repeat(600));
  await withPage(what, true, 1280, async (page) => {
    const posts = apiPosts(page);
    await page.goto(quotaUrl);
    await page.setInputFiles(picker, [whole]);
    let items = await listed(page);
    check(`${what}: larger than the whole quota`, items[0]?.state === 'refused' && items[0].line.includes('whole disk quota'),
      JSON.stringify(items));
    await page.setInputFiles(picker, [part]);
    await page.click('#send');
    await settled(page);
    await page.setInputFiles(picker, [more]);
    items = await listed(page);
    check(`${what}: more than the space left`, items[2]?.state === 'refused' && items[2].line.includes('left'), JSON.stringify(items));
    check(`${what}: only the file that fitted was sent`, posts.length === 1, String(posts.length));
  });
}

// The same name twice, one file after the other, under each conflict policy: rename keeps
// both (the second under the next free name, which its line names), refuse keeps the first
// and marks the second refused, replace keeps the second's bytes.
async function sameNameTwice({ policy, at, dir }) {
  const what = `the same name twice under --on-conflict ${policy}`;
  const first = join(scratch, 'one', 'twice.txt');
  const second = join(scratch, 'two', 'twice.txt');
  mkdirSync(join(scratch, 'one'), { recursive: true });
  mkdirSync(join(scratch, 'two'), { recursive: true });
  writeFileSync(first, 'first');
  writeFileSync(second, 'second');
  await withPage(what, true, 1280, async (page) => {
    await page.goto(at);
    await page.setInputFiles(picker, [first]);
    await page.click('#send');
    await settled(page);
    await page.setInputFiles(picker, [second]);
    await page.click('#send');
    await page.waitForFunction(() => document.querySelectorAll('#chosen li').length === 2 &&
      ![...document.querySelectorAll('#chosen li')].some((li) => /waiting|sending|ready/.test(li.className)));
    const items = await listed(page);
    const onDisk = readdirSync(dir).sort();
    if (policy === 'rename') {
      check(`${what}: both stored`, items.every((i) => i.state === 'stored') && onDisk.length === 2, JSON.stringify([items, onDisk]));
      check(`${what}: the second under the name it got`, items[1].link && decodeURIComponent(items[1].link).includes('twice (1).txt'),
        JSON.stringify(items[1]));
    } else if (policy === 'refuse') {
      check(`${what}: the second refused`, items[0].state === 'stored' && items[1].state === 'refused', JSON.stringify(items));
      check(`${what}: the first kept`, readFileSync(join(dir, 'twice.txt'), 'utf8') === 'first');
    } else {
      check(`${what}: replaced`, items.every((i) => i.state === 'stored') &&
        readFileSync(join(dir, 'twice.txt'), 'utf8') === 'second' && onDisk.length === 1, JSON.stringify([items, onDisk]));
    }
    await shot(page, `conflict-${policy}`);
  });
}

// The dark scheme applies when the system asks for it.
async function darkScheme() {
  const what = 'the dark scheme';
  await withPage(what, true, 390, async (page) => {
    await page.goto(url);
    const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    check(`${what}: applied`, bg === 'rgb(20, 23, 28)', bg);
    await shot(page, 'dark-390');
  }, 'dark');
}

for (const width of [1280, 390]) {
  await threeOneRefused(width);
  await retried(width);
  await folderPasteDrop(width);
  await cancelled(width);
  await plainForm(width);
  await refusedPlain(width);
  await operatorDelete(width === 1280, width);
}
await overLimit(true);
await overLimit(false);
await settingsOnlyWhenOpen();
await darkScheme();
for (const server of conflictServers) await sameNameTwice(server);
if (quotaUrl) await quotaLeft();

if (failures) {
  console.error(`${failures} browser check(s) failed`);
  process.exit(1);
}
