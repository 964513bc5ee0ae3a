// Drives the system chromium with playwright-core through the upload page, once with
// script and once as a plain form, then against a server with a small body limit.
// usage: node browser_upload.mjs URL UPLOAD_DIR SCRATCH SMALL_URL
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';

const [url, uploadDir, scratch, smallUrl] = process.argv.slice(2);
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
const bytesPath = join(scratch, 'all-bytes.bin');
const pdfPath = join(scratch, 'résumé 2026.pdf');
writeFileSync(bytesPath, allBytes);
writeFileSync(pdfPath, pdf);
const hostile = '<script>alert(1)</script> & "quotes" \'too\'';

function launch(javaScriptEnabled) {
  // A fresh profile for every run; the sandbox is off only where it cannot work (root).
  return chromium.launchPersistentContext(mkdtempSync(join(scratch, 'profile-')), {
    executablePath,
    headless: true,
    args,
    chromiumSandbox: process.getuid() !== 0,
    javaScriptEnabled,
  });
}

// A body over the limit: the page's script says so without sending it; a plain form gets
// the server's 413 page.
async function overLimit(javaScriptEnabled) {
  const mode = javaScriptEnabled ? 'over the limit, with script' : 'over the limit, without script';
  const big = join(scratch, 'big.bin');
  writeFileSync(big, randomBytes(300000));
  const context = await launch(javaScriptEnabled);
  try {
    const page = context.pages()[0] || (await context.newPage());
    await page.goto(smallUrl);
    await page.setInputFiles('#upload input[name=file1]', big);
    if (javaScriptEnabled) {
      await page.click('#send');
      await page.waitForFunction(() => document.getElementById('progress-text').textContent !== '');
      const text = await page.textContent('#progress-text');
      check(`${mode}: refused before sending`, text.includes('the server takes 100000 at most'), text);
    } else {
      const [response] = await Promise.all([page.waitForNavigation(), page.click('#send')]);
      check(`${mode}: 413`, response && response.status() === 413, response && String(response.status()));
      const status = await page.getAttribute('#result .status', 'data-http-status');
      check(`${mode}: the refusal page`, status === '413', status);
    }
  } catch (e) {
    check(`${mode}: the run`, false, e.stack || String(e));
  } finally {
    await context.close();
  }
}

async function run(javaScriptEnabled) {
  const mode = javaScriptEnabled ? 'with script' : 'without script';
  const prefix = javaScriptEnabled ? 'js_' : 'plain_';
  const context = await launch(javaScriptEnabled);
  try {
    const page = context.pages()[0] || (await context.newPage());
    page.on('dialog', async (d) => {
      check(`${mode}: no script from the page's values runs`, false, d.message());
      await d.dismiss();
    });
    await page.goto(url);
    check(`${mode}: the upload page`, (await page.title()) === 'Kelvo Upload');

    // Settings count once applied, with and without script alike; a value typed but not
    // applied is not used.
    await page.fill('#settings input[name=prefix]', prefix);
    await Promise.all([page.waitForNavigation(), page.click('#apply')]);
    check(`${mode}: settings in the address`, page.url().includes(`prefix=${prefix}`), page.url());
    await page.fill('#settings input[name=prefix]', 'typed_but_not_applied_');
    await page.fill('#upload input[name=name]', 'Zoë Tester');
    await page.fill('#upload input[name=subject]', 'Grüße aus Köln');
    await page.fill('#upload textarea[name=note]', hostile);
    await page.setInputFiles('#upload input[name=file1]', pdfPath);
    await page.setInputFiles('#upload input[name=file3]', bytesPath);

    let result;
    if (javaScriptEnabled) {
      const before = page.url();
      await page.click('#send');
      await page.waitForSelector('#result-area #result', { timeout: 30000 });
      check(`${mode}: the result shows without leaving the page`, page.url() === before, page.url());
      check(`${mode}: the progress bar ran to the end`, (await page.getAttribute('#progress', 'value')) === '100');
      check(`${mode}: the progress text`, (await page.textContent('#progress-text')) === 'done');
      result = '#result-area #result';
    } else {
      await Promise.all([page.waitForNavigation(), page.click('#send')]);
      check(`${mode}: the result page`, new URL(page.url()).pathname === '/upload', page.url());
      result = '#result';
    }
    const status = await page.textContent(`${result} #status`);
    check(`${mode}: status 1`, status === '1', status);
    const fields = await page.$$eval(`${result} #form-fields tr`, (rows) =>
      rows.slice(1).map((r) => [r.querySelector('.name').textContent, r.querySelector('.value').textContent]));
    check(`${mode}: the form fields as typed`, JSON.stringify(fields) === JSON.stringify([
      ['name', 'Zoë Tester'], ['subject', 'Grüße aus Köln'], ['note', hostile]]), JSON.stringify(fields));
    const files = await page.$$eval(`${result} #files tr`, (rows) => rows.slice(1).map((r) => ({
      field: r.querySelector('.form-name').textContent,
      name: r.querySelector('.file-name').textContent,
      bytes: r.querySelector('.size').dataset.bytes,
    })));
    check(`${mode}: the stored files`, JSON.stringify(files) === JSON.stringify([
      { field: 'file1', name: `${prefix}résumé 2026.pdf`, bytes: String(pdf.length) },
      { field: 'file3', name: `${prefix}all-bytes.bin`, bytes: String(allBytes.length) }]), JSON.stringify(files));
    const noteHtml = await page.$eval(`${result} #form-fields tr:last-child .value`, (td) => td.innerHTML);
    check(`${mode}: the hostile value is text, not markup`, noteHtml.startsWith('&lt;script&gt;'), noteHtml);
    check(`${mode}: the non-ASCII file stored as sent`,
      readFileSync(join(uploadDir, `${prefix}résumé 2026.pdf`)).equals(pdf));
    check(`${mode}: the binary file stored as sent`, readFileSync(join(uploadDir, `${prefix}all-bytes.bin`)).equals(allBytes));
  } catch (e) {
    check(`${mode}: the run`, false, e.stack || String(e));
  } finally {
    await context.close();
  }
}

await run(true);
await run(false);
await overLimit(true);
await overLimit(false);
process.exit(failures ? 1 : 0);
