// quorbin-host's web front end in a real browser: the page shows the host's
// window with the module's status panel and its dialogs, and what the user
// does there reaches the module.  run.sh starts the host and passes:
//   QB_URL (http://127.0.0.1:PORT), QB_TOKEN, QB_CHROMIUM, QB_ARTEFACTS,
//   QB_HOST_OUT (the host's standard output), QB_SCRATCH (its work directory),
//   QB_BASE (its base directory).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  existsSync, mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { startPop3Responder } from './pop3_responder.mjs';

const url = process.env.QB_URL;
const token = process.env.QB_TOKEN;
const artefacts = process.env.QB_ARTEFACTS;
const pageUrl = `${url}/?token=${token}`;

let context;
let page;
let profile;

const panel = () => page.locator('.win[data-class="qdlg_dpc"]');
const pollNow = () => panel().locator('button.ctl', { hasText: 'Poll now' });
const pauseBox = () => panel().locator('[data-kind="check_box"] input');
const consoleRows = () => panel().locator('[data-kind="list"] .row');
const dialog = (caption) => page.locator('.win.top:not(.hidden)', {
  has: page.locator('.caption', { hasText: caption }),
});

// explain, when given, says on a time-out what the waiting found.
async function waitFor(what, check, timeout = 15000, explain = null) {
  const end = Date.now() + timeout;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) {
      const found = explain ? `; ${await explain().catch((e) => `(no account: ${e})`)}` : '';
      throw new Error(`timed out waiting for ${what}${found}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// What the host itself holds of the "Poll now" button, its windows above it
// and the top windows, beside what the page shows: a page that fell behind
// and a button the host keeps disabled are told apart.
async function pollNowAccount() {
  const response = await fetch(`${url}/api/snapshot`, { headers: { 'X-Quorbin-Token': token } });
  const view = await response.json();
  const tops = [];
  let path = null;
  const walk = (w, above) => {
    const here = [...above, `${w.class}${w.text ? ` "${w.text}"` : ''} enabled=${w.enabled}`];
    if (w.text === 'Poll now') path = here;
    (w.children || []).forEach((child) => walk(child, here));
  };
  for (const w of view.windows || []) {
    tops.push(`"${w.text}" enabled=${w.enabled} visible=${w.visible}`);
    walk(w, []);
  }
  const shown = await page.locator('#connection').textContent().catch(() => '?');
  return `host: ${path ? path.join(' > ') : 'no Poll now button'}; top windows: ${tops.join(', ')}; `
    + `page connection: ${shown}`;
}

async function rowTexts() {
  return consoleRows().allTextContents();
}

async function shot(locator, name) {
  mkdirSync(artefacts, { recursive: true });
  await locator.screenshot({ path: join(artefacts, name) });
}

before(async () => {
  profile = mkdtempSync(join(tmpdir(), 'qb-chromium-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.QB_CHROMIUM,
    headless: true,
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    viewport: { width: 1280, height: 800 },
  });
  page = context.pages()[0] || await context.newPage();
});

after(async () => {
  if (context) await context.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

test('the page opens only with the token', async () => {
  for (const [address, status] of [[`${url}/`, 401], [`${url}/?token=${'0'.repeat(64)}`, 403]]) {
    const response = await page.goto(address);
    assert.equal(response.status(), status, address);
    assert.ok(!(await page.content()).includes('Poll now'));
  }
  const response = await page.goto(pageUrl);
  assert.equal(response.status(), 200);
  await panel().waitFor();
  await pollNow().waitFor();
  const status = panel().locator('[data-kind="static"][data-id="103"]');
  await waitFor('the status line', async () => /^(Status|Idle, next poll: \d+:\d\d:\d\d|\* Active \*)/
    .test(await status.textContent()));
  assert.equal((await panel().locator('[data-kind="check_box"]').textContent()).trim(), 'Pause');
  assert.match(await page.title(), /Quorbin Distributing POP3 Client/);
  await shot(page.locator('.win.top').first(), 'panel.png');
});

test('pausing disables "Poll now" and resuming enables it again', async () => {
  await waitFor('Poll now enabled', async () => pollNow().isEnabled());
  assert.equal(await pauseBox().isChecked(), false);
  await panel().locator('[data-kind="check_box"] label').click();
  await waitFor('the box checked', async () => pauseBox().isChecked());
  await waitFor('Poll now disabled', async () => pollNow().isDisabled());
  await panel().locator('[data-kind="check_box"] label').click();
  await waitFor('the box cleared', async () => !(await pauseBox().isChecked()));
  await waitFor('Poll now enabled again', async () => pollNow().isEnabled());
});

// The snapshot the page asks for after an input was rendered when it was
// asked for; arriving after a newer view from the event stream, it used to put
// the older view back for good (the stream sends again only on a change).
test('a snapshot that the event stream overtook does not put an older view back', async () => {
  await waitFor('Poll now enabled', async () => pollNow().isEnabled());
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  let caught = 0;
  const hold = async (route) => {
    const response = await route.fetch(); // rendered now, delivered once released
    caught += 1;
    await held;
    await route.fulfill({ response });
  };
  await page.route('**/api/snapshot', hold);
  try {
    await panel().locator('[data-kind="check_box"] label').click();
    await waitFor('the snapshot after the click asked for', async () => caught > 0);
    await waitFor('the box checked', async () => pauseBox().isChecked());
    // Cleared from outside the page: only the stream shows it.
    const response = await context.request.post(`${url}/api/input`, {
      headers: { 'X-Quorbin-Token': token, 'Content-Type': 'application/json' },
      data: {
        action: 'click',
        window: Number(await panel().getAttribute('data-handle')),
        id: Number(await panel().locator('[data-kind="check_box"]').getAttribute('data-id')),
      },
    });
    assert.equal(response.status(), 200, await response.text());
    await waitFor('the box cleared', async () => !(await pauseBox().isChecked()));
  } finally {
    release();
  }
  await new Promise((resolve) => setTimeout(resolve, 1000)); // for the held snapshot to arrive
  await page.unroute('**/api/snapshot', hold);
  assert.equal(await pauseBox().isChecked(), false, 'the older snapshot was put back');
  assert.ok(await pollNow().isEnabled(), 'Poll now stayed disabled');
});

test('console lines appear as the module writes them, and reach standard output', async () => {
  const connecting = (texts) => texts.filter((t) => t.includes('Connecting to 127.0.0.1')).length;
  await waitFor('Poll now enabled', async () => pollNow().isEnabled());
  const before = connecting(await rowTexts());
  await pollNow().click();
  await waitFor('a new connecting line', async () => connecting(await rowTexts()) > before, 30000);
  // The host mirrors each line once it is complete; the connecting line is
  // followed by the session's own lines.
  await waitFor('the line on standard output', async () =>
    readFileSync(process.env.QB_HOST_OUT, 'utf8').includes('Connecting to 127.0.0.1'), 30000);
});

test('selected console lines are copied to the clipboard', async () => {
  await waitFor('two lines', async () => (await consoleRows().count()) >= 2);
  const rows = consoleRows();
  const first = (await rows.nth(0).textContent()).trim();
  const second = (await rows.nth(1).textContent()).trim();
  await rows.nth(0).click();
  await rows.nth(1).click({ modifiers: ['Control'] });
  await waitFor('two rows selected', async () => (await panel().locator('.row.selected').count()) === 2);
  await page.locator('#copy-lines').click();
  const clipboard = page.locator('#clipboard-text');
  await waitFor('the clipboard', async () => (await clipboard.inputValue()).includes(second));
  const text = await clipboard.inputValue();
  assert.ok(text.includes(first), text);
  assert.ok(text.indexOf(first) < text.indexOf(second), text);
});

test('the configuration opens with its fields and edits a definition without showing passwords', async () => {
  await page.locator('#open-config').click();
  const config = dialog('QuorbinD Configuration');
  await config.waitFor({ timeout: 15000 });
  const workDir = config.locator('[data-kind="edit"][data-id="102"] input');
  await waitFor('the work directory', async () => (await workDir.inputValue()) === process.env.QB_SCRATCH);
  for (const label of ['Work directory:', 'Check every', 'TCP/IP timeout:', 'Enable session logging']) {
    assert.ok(await config.getByText(label, { exact: true }).count() > 0, label);
  }
  // The host's window waits behind the modal dialog.
  await waitFor('the panel disabled', async () => pollNow().isDisabled());
  await shot(config, 'config-dialog.png');

  await config.locator('button.ctl', { hasText: 'Add' }).click();
  const editor = dialog('Edit POP3 mailbox definition');
  await editor.waitFor({ timeout: 15000 });
  const field = (id) => editor.locator(`[data-kind="edit"][data-id="${id}"] input`);
  assert.equal(await field(107).getAttribute('type'), 'password');
  assert.equal(await field(110).inputValue(), '110');
  await field(105).fill('pop.browser.test');
  await field(105).press('Tab');
  await field(106).fill('bianca');
  await field(106).press('Tab');
  await field(107).fill('Very$ecret9');
  await field(107).press('Tab');
  await waitFor('the password set', async () => (await field(107).getAttribute('placeholder')) === '(set)');
  assert.equal(await field(107).inputValue(), '');
  const snapshot = await page.evaluate(async (t) => {
    const response = await fetch('/api/snapshot', { headers: { 'X-Quorbin-Token': t } });
    return response.text();
  }, token);
  assert.ok(!snapshot.includes('Very$ecret9'));
  assert.ok(!snapshot.includes('***********'));
  await shot(editor, 'edit-dialog.png');

  await editor.locator('button.ctl', { hasText: 'OK' }).click();
  await editor.waitFor({ state: 'hidden', timeout: 15000 });
  await waitFor('the new row', async () =>
    (await config.locator('.row').allTextContents()).some((t) => t.includes('pop.browser.test:110')));
  await config.locator('button.ctl', { hasText: 'Cancel' }).click();
  await config.waitFor({ state: 'hidden', timeout: 15000 });
  await waitFor('the panel enabled again', async () => pollNow().isEnabled(), 30000);
});

test('requests from another site are refused', async () => {
  const input = { action: 'click', window: 1, id: 202 };
  for (const headers of [{ Origin: 'http://attacker.example' }, { 'Sec-Fetch-Site': 'cross-site' }]) {
    const response = await context.request.post(`${url}/api/input`, {
      headers: { 'X-Quorbin-Token': token, 'Content-Type': 'application/json', ...headers },
      data: JSON.stringify(input),
    });
    assert.equal(response.status(), 403, JSON.stringify(headers));
  }
  // A page elsewhere cannot even send the token: the browser asks first, and
  // the host gives no leave.
  const other = await context.newPage();
  await other.goto('about:blank');
  const outcome = await other.evaluate(async ({ target, t }) => {
    try {
      const response = await fetch(`${target}/api/input`, {
        method: 'POST',
        headers: { 'X-Quorbin-Token': t, 'Content-Type': 'application/json' },
        body: JSON.stringify({ action: 'click', window: 1, id: 202 }),
      });
      return `answered ${response.status}`;
    } catch (error) {
      return 'blocked';
    }
  }, { target: url, t: token });
  assert.equal(outcome, 'blocked');
  await other.close();
  assert.equal(await pauseBox().isChecked(), false);
});

// What the page's own script received: every fetch response's body, the
// event stream's included, read from a copy as it arrives.
function tapPageResponses() {
  window.__qbReceived = [];
  const original = window.fetch;
  window.fetch = async (...args) => {
    const response = await original(...args);
    const entry = { url: String(args[0]), text: '' };
    window.__qbReceived.push(entry);
    const reader = response.clone().body.getReader();
    const decoder = new TextDecoder();
    (async () => {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        entry.text += decoder.decode(value, { stream: true });
      }
    })().catch(() => {});
    return response;
  };
}

// The page's DOM with the values of its fields, which the markup leaves out.
async function pageText() {
  return page.evaluate(() => document.documentElement.outerHTML
    + [...document.querySelectorAll('input, textarea, select')].map((e) => e.value).join('\n'));
}

// The lines of QUORBIN.INI outside the [QuorbinD] section, and that section's.
function splitIni(text) {
  const outside = [];
  const section = [];
  let inside = false;
  for (const line of text.split('\n')) {
    if (/^\[.*\]\s*$/.test(line.trim())) inside = line.trim().toLowerCase() === '[quorbind]';
    (inside ? section : outside).push(line);
  }
  return { outside, section };
}

// QUORBIND.DAT after a Save of the two definitions: every definition line
// enciphered behind "[Encrypted]", the file owner-only, none of `clear` in
// it, and the file as it was before in QUORBIND.BAK.
function checkAccountFileSaved(base, before, clear) {
  const dat = readFileSync(join(base, 'QUORBIND.DAT'), 'utf8');
  const lines = dat.split(/\r?\n/).filter((line) => line !== '');
  const marker = lines.indexOf('[Encrypted]');
  assert.ok(marker >= 0, dat);
  const definitions = lines.slice(marker + 1);
  assert.equal(definitions.length, 2, dat);
  assert.ok(definitions.every((line) => line.startsWith('$')), dat);
  for (const text of clear) assert.ok(!dat.includes(text), `${text} in the account file`);
  assert.equal(statSync(join(base, 'QUORBIND.DAT')).mode & 0o777, 0o600);
  assert.equal(readFileSync(join(base, 'QUORBIND.BAK'), 'utf8'), before);
}

// QUORBIN.INI after a Save: the [QuorbinD] section holds `values` (each key
// once), and every line outside it is as it was.
function checkSettingsSaved(base, before, values) {
  const after = splitIni(readFileSync(join(base, 'QUORBIN.INI'), 'utf8'));
  assert.deepEqual(after.outside, before.outside);
  for (const [key, wanted] of Object.entries(values)) {
    const found = after.section
      .map((line) => line.match(new RegExp(`^\\s*${key}\\s*:\\s*(.*?)\\s*$`, 'i')))
      .filter(Boolean).map((m) => m[1]);
    assert.deepEqual(found, [wanted], after.section.join('\n'));
  }
}

// Seconds from now to the "Idle, next poll: HH:MM:SS" of the status line.
async function secondsToNextPoll() {
  const status = panel().locator('[data-kind="static"][data-id="103"]');
  let next = null;
  await waitFor('the idle text', async () => {
    next = (await status.textContent()).match(/^Idle, next poll: (\d+):(\d\d):(\d\d)$/);
    return next !== null;
  });
  const now = new Date();
  const then = Number(next[1]) * 3600 + Number(next[2]) * 60 + Number(next[3]);
  return (then - (now.getHours() * 3600 + now.getMinutes() * 60 + now.getSeconds()) + 86400) % 86400;
}

const literally = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

test('a mailbox configured in the page is saved enciphered and polled', async () => {
  const base = process.env.QB_BASE;
  const password = 'Pw-typed-in-Br0wser';
  const user = 'bruno.pop';
  const subject = 'Configured from the browser';
  const message = `From: sender@elsewhere.test\r\nTo: alice@browser.test\r\nSubject: ${subject}\r\n`
    + 'Message-ID: <browser-config-poll@elsewhere.test>\r\n\r\nFetched after a Save in the page.\r\n';
  const workDir = join(base, 'scratch-saved');
  mkdirSync(workDir, { recursive: true });
  const datBefore = readFileSync(join(base, 'QUORBIND.DAT'), 'utf8');
  const iniBefore = splitIni(readFileSync(join(base, 'QUORBIN.INI'), 'utf8'));
  assert.ok(!existsSync(join(base, 'QUORBIND.BAK')));
  const responder = await startPop3Responder(message);
  const responses = [];
  const onResponse = (response) => responses.push(response);
  page.on('response', onResponse);
  try {
    await page.addInitScript(tapPageResponses);
    await page.goto(pageUrl);
    await waitFor('Poll now enabled', async () => pollNow().isEnabled(), 30000);

    await page.locator('#open-config').click();
    const config = dialog('QuorbinD Configuration');
    await config.waitFor({ timeout: 15000 });
    const configField = (id) => config.locator(`[data-kind="edit"][data-id="${id}"] input`);
    await waitFor('the work directory', async () =>
      (await configField(102).inputValue()) === process.env.QB_SCRATCH);
    await configField(102).fill(workDir);
    await configField(102).press('Tab');
    await configField(103).fill('1800');
    await configField(103).press('Tab');

    await config.locator('button.ctl', { hasText: 'Add' }).click();
    const editor = dialog('Edit POP3 mailbox definition');
    await editor.waitFor({ timeout: 15000 });
    const field = (id) => editor.locator(`[data-kind="edit"][data-id="${id}"] input`);
    for (const [id, text] of [[105, '127.0.0.1'], [106, user], [107, password], [108, 'alice'],
      [110, String(responder.port)]]) {
      await field(id).fill(text);
      await field(id).press('Tab');
    }
    await editor.locator('[data-kind="drop_down_list"][data-id="120"] select')
      .selectOption({ label: 'Normal (no SSL encryption)' });
    await waitFor('the password set', async () => (await field(107).getAttribute('placeholder')) === '(set)');
    await waitFor('the port taken', async () => (await field(110).inputValue()) === String(responder.port));
    assert.ok(!(await pageText()).includes(password), 'the password in the DOM of the editor');
    await shot(editor, 'mailbox-editor-filled.png');
    await editor.locator('button.ctl', { hasText: 'OK' }).click();
    await editor.waitFor({ state: 'hidden', timeout: 15000 });

    const newRow = config.locator('.row', { hasText: `127.0.0.1:${responder.port}` });
    await newRow.waitFor({ timeout: 15000 });
    assert.deepEqual((await newRow.locator('span').allTextContents()).map((t) => t.trim()),
      [`127.0.0.1:${responder.port}`, user, 'alice']);
    await config.locator('button.ctl', { hasText: 'Save' }).click();
    await config.waitFor({ state: 'hidden', timeout: 15000 });

    checkAccountFileSaved(base, datBefore, [password, user, 'not-a-real-password']);
    checkSettingsSaved(base, iniBefore, { Scratch: workDir, Poll: '1800', Timeout: '5' });

    // The poll.
    await waitFor('Poll now enabled after the Save', async () => pollNow().isEnabled(), 30000,
      pollNowAccount);
    await pollNow().click({ timeout: 30000 }).catch(async (error) => {
      throw new Error(`${error.message.split('\n')[0]}; ${await pollNowAccount()}`);
    });
    const connecting = new RegExp(
      `^\\d\\d:\\d\\d:\\d\\d - ${literally(`Connecting to 127.0.0.1:${responder.port} as '${user}'`)}$`);
    let texts = [];
    await waitFor('the retrieval in the console', async () => {
      texts = (await rowTexts()).map((t) => t.replace(/\s+$/, ''));
      const at = texts.findIndex((t) => connecting.test(t));
      return at >= 0 && texts.slice(at + 1).includes('  - 1 message successfully retrieved.');
    }, 30000);
    const newMail = join(base, 'mail', 'alice', 'new');
    await waitFor('the message in alice\'s Maildir', async () =>
      existsSync(newMail) && readdirSync(newMail).length === 1, 30000);
    const stored = readFileSync(join(newMail, readdirSync(newMail)[0]), 'utf8');
    assert.ok(stored.includes(`Subject: ${subject}`), stored);
    assert.ok(stored.includes('Fetched after a Save in the page.'), stored);
    await waitFor('QUIT at the server', async () => responder.commands.includes('QUIT'));
    assert.deepEqual(responder.commands,
      [`USER ${user}`, `PASS ${password}`, 'STAT', 'LIST', 'RETR 1', 'DELE 1', 'QUIT']);
    await waitFor('Poll now enabled after the poll', async () => pollNow().isEnabled(), 30000);
    // The module took the saved interval over: the next poll is half an hour on.
    const ahead = await secondsToNextPoll();
    assert.ok(ahead > 1800 - 60 && ahead <= 1800, `the next poll is ${ahead} s ahead`);
    await shot(page.locator('.win.top').first(), 'panel-after-poll.png');

    // The password went to the host as typed and never came back.
    assert.ok(!(await pageText()).includes(password), 'the password in the DOM after the poll');
    const tapped = await page.evaluate(() => window.__qbReceived);
    assert.ok(tapped.some((r) => r.url.includes('/api/events') && r.text.includes('Connecting to')),
      'the event stream was not tapped');
    for (const r of tapped) assert.ok(!r.text.includes(password), `the password in ${r.url}`);
    // Both records must hold the definition's user name (the dialog's list
    // showed it), or they missed what the page was sent.
    assert.ok(tapped.some((r) => r.text.includes(user)), 'the tapped responses lack the user name');
    let readBodies = 0;
    for (const response of responses) {
      if ((response.headers()['content-type'] || '').includes('text/event-stream')) continue;
      const body = await response.text();
      if (body.includes(user)) readBodies += 1;
      assert.ok(!body.includes(password), `the password in the response to ${response.url()}`);
    }
    assert.ok(readBodies > 0, 'no response body held the user name');
  } finally {
    page.off('response', onResponse);
    await responder.close();
  }
});
