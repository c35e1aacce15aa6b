// quorbin-host's web front end in a real browser: the page shows the host's
// window with the module's status panel and its dialogs, and what the user
// does there reaches the module.  run.sh starts the host and passes:
//   QB_URL (http://127.0.0.1:PORT), QB_TOKEN, QB_CHROMIUM, QB_ARTEFACTS,
//   QB_HOST_OUT (the host's standard output), QB_SCRATCH (its work directory).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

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
const dialog = (caption) => page.locator('.win.top', {
  has: page.locator('.caption', { hasText: caption }),
});

async function waitFor(what, check, timeout = 15000) {
  const end = Date.now() + timeout;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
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
  await editor.waitFor({ state: 'detached', timeout: 15000 });
  await waitFor('the new row', async () =>
    (await config.locator('.row').allTextContents()).some((t) => t.includes('pop.browser.test:110')));
  await config.locator('button.ctl', { hasText: 'Cancel' }).click();
  await config.waitFor({ state: 'detached', timeout: 15000 });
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
