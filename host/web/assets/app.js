'use strict';
// The host's window in the browser: the window layer's tree drawn at its pixel
// positions, kept current from the server's event stream, and the user's
// clicks, typing and selections sent back as input to the layer.
(() => {
  const params = new URLSearchParams(location.search);
  const token = params.get('token') || '';
  const authHeaders = { 'X-Quorbin-Token': token };

  const WS_BORDER = 0x00800000;
  const WS_CAPTION = 0x00C00000;
  const SS_TYPEMASK = 0x1f;
  const SS_WHITERECT = 0x6;
  const SS_ETCHEDHORZ = 0x10;
  const CAPTION_GUESS = 18;

  const desktop = document.getElementById('desktop');
  const messageBox = document.getElementById('message');
  const connection = document.getElementById('connection');
  const clipboardText = document.getElementById('clipboard-text');
  const nodes = new Map();
  let view = null;
  let clipboardSequence = -1;
  let messageTimer = 0;

  // ---- talking to the host -----------------------------------------------------

  async function api(method, path, body) {
    const options = { method, headers: { ...authHeaders } };
    if (body !== undefined) {
      options.headers['Content-Type'] = 'application/json';
      options.body = JSON.stringify(body);
    }
    const response = await fetch(path, options);
    let data = null;
    try { data = await response.json(); } catch (e) { data = null; }
    if (!response.ok) {
      throw new Error((data && data.error) || `${response.status} ${response.statusText}`);
    }
    return data;
  }

  // Input goes out one request at a time, in the order the user made it: a
  // field's new text must reach the dialog before the click on its OK button.
  let inputChain = Promise.resolve();
  function sendInput(input) {
    inputChain = inputChain
      .then(() => api('POST', '/api/input', input))
      .then(() => refresh())
      .catch((error) => showMessage(error.message, false));
    return inputChain;
  }

  function showMessage(text, ok) {
    messageBox.textContent = text;
    messageBox.hidden = false;
    messageBox.classList.toggle('ok', !!ok);
    clearTimeout(messageTimer);
    messageTimer = setTimeout(() => { messageBox.hidden = true; }, 8000);
  }

  // Views come from the event stream and from the snapshots asked for after
  // an input.  A snapshot shows the tree when it was asked for and may arrive
  // after a newer view from the stream, which then sends nothing more until
  // the tree changes again: the older view would stay on the page.  While the
  // stream is live, a snapshot that one of its frames overtook is left, since
  // the stream shows whatever came after it.
  let streamLive = false;
  let streamFrames = 0;

  async function refresh() {
    const before = streamFrames;
    const next = await api('GET', '/api/snapshot');
    if (streamLive && streamFrames !== before) return;
    render(next);
  }

  function setConnected(live) {
    streamLive = live;
    connection.textContent = live ? 'live' : 'reconnecting…';
    connection.classList.toggle('live', live);
  }

  function handleFrame(frame) {
    let event = 'message';
    const data = [];
    for (const line of frame.split('\n')) {
      if (line.startsWith('event:')) event = line.slice(6).trim();
      else if (line.startsWith('data:')) data.push(line.slice(5).replace(/^ /, ''));
    }
    if (event === 'snapshot' && data.length) {
      streamFrames += 1;
      render(JSON.parse(data.join('\n')));
    }
  }

  // The event stream is read with fetch so that the token travels in a header,
  // never in an address.
  async function follow() {
    for (;;) {
      try {
        const response = await fetch('/api/events', { headers: authHeaders });
        if (!response.ok) throw new Error(`events: ${response.status}`);
        setConnected(true);
        const reader = response.body.getReader();
        const decoder = new TextDecoder();
        let buffer = '';
        for (;;) {
          const { value, done } = await reader.read();
          if (done) break;
          buffer += decoder.decode(value, { stream: true });
          let end;
          while ((end = buffer.indexOf('\n\n')) >= 0) {
            handleFrame(buffer.slice(0, end));
            buffer = buffer.slice(end + 2);
          }
        }
      } catch (error) {
        // fall through to the retry below
      }
      setConnected(false);
      await new Promise((resolve) => setTimeout(resolve, 2000));
      refresh().catch(() => {});
    }
  }

  // ---- drawing the tree -----------------------------------------------------------

  const plain = (text) => (text || '').replace(/&(.?)/g, '$1');
  const width = (r) => r[2] - r[0];
  const height = (r) => r[3] - r[1];

  function place(element, left, top, w, h) {
    element.style.left = `${left}px`;
    element.style.top = `${top}px`;
    element.style.width = `${Math.max(0, w)}px`;
    element.style.height = `${Math.max(0, h)}px`;
  }

  // Where a window's client area starts inside its frame: taken from a child's
  // two positions when there is one, else from the frame styles.
  function clientOffset(w) {
    if (w.children.length) {
      const c = w.children[0];
      return [c.screen[0] - c.rect[0] - w.screen[0], c.screen[1] - c.rect[1] - w.screen[1]];
    }
    const border = (w.style & WS_BORDER) ? 1 : 0;
    const caption = (w.style & WS_CAPTION) === WS_CAPTION ? CAPTION_GUESS : 0;
    return [border, border + caption];
  }

  function element(tag, className) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    return e;
  }

  function build(w) {
    const box = element('div', `win kind-${w.kind}`);
    const node = { kind: w.kind, box };
    switch (w.kind) {
      case 'button':
      case 'default_button':
        node.control = element('button', 'ctl');
        node.control.type = 'button';
        node.control.addEventListener('click', () => sendInput({ action: 'click', window: node.parent, id: node.id }));
        box.append(node.control);
        break;
      case 'check_box': {
        const label = element('label', 'ctl');
        node.control = element('input');
        node.control.type = 'checkbox';
        node.text = element('span');
        label.append(node.control, node.text);
        label.addEventListener('click', (event) => {
          event.preventDefault();
          if (!node.control.disabled) sendInput({ action: 'click', window: node.parent, id: node.id });
        });
        box.append(label);
        break;
      }
      case 'edit':
        node.control = element('input', 'ctl');
        node.control.addEventListener('change', () => sendInput({
          action: 'type', window: node.parent, id: node.id, text: node.control.value, replace: true,
        }));
        box.append(node.control);
        break;
      case 'drop_down_list':
        node.control = element('select', 'ctl');
        node.control.addEventListener('change', () => sendInput({
          action: 'select', window: node.parent, id: node.id, index: node.control.selectedIndex,
        }));
        box.append(node.control);
        break;
      case 'group_box':
        node.text = element('span', 'legend');
        box.append(node.text);
        break;
      case 'list':
        buildList(node);
        break;
      case 'header':
      case 'static':
        break;
      default:
        node.client = element('div', 'client');
        box.append(node.client);
    }
    return node;
  }

  function modifiersOf(event) {
    return (event.shiftKey ? 1 : 0) | (event.ctrlKey || event.metaKey ? 2 : 0);
  }

  function buildList(node) {
    const box = node.box;
    box.tabIndex = 0;
    box.setAttribute('role', 'listbox');
    box.setAttribute('aria-multiselectable', 'true');
    box.addEventListener('mousedown', (event) => {
      if (event.shiftKey || event.ctrlKey) event.preventDefault();
    });
    box.addEventListener('click', (event) => {
      const row = event.target.closest('.row');
      if (!row) return;
      sendInput({ action: 'row', window: node.parent, id: node.id, row: Number(row.dataset.index), modifiers: modifiersOf(event) });
    });
    box.addEventListener('dblclick', (event) => {
      const row = event.target.closest('.row');
      if (row) sendInput({ action: 'activate', window: node.parent, id: node.id, row: Number(row.dataset.index) });
    });
    box.addEventListener('wheel', (event) => {
      event.preventDefault();
      const top = Math.max(0, (node.top || 0) + (event.deltaY > 0 ? 3 : -3));
      if (top !== node.top) sendInput({ action: 'scroll', window: node.parent, id: node.id, top });
    }, { passive: false });
    box.addEventListener('keydown', (event) => {
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'c') {
        event.preventDefault();
        sendInput({ action: 'copy', window: node.parent });
      }
    });
  }

  function updateList(node, w) {
    const list = w.list || { rows: [], columns: [], top: 0, count: 0 };
    node.top = list.top;
    const rows = list.rows.map((r) => {
      const row = element('div', 'row');
      row.dataset.index = r.index;
      row.setAttribute('role', 'option');
      row.setAttribute('aria-selected', r.selected ? 'true' : 'false');
      row.classList.toggle('selected', r.selected);
      row.classList.toggle('focus', r.focus);
      place(row, r.rect[0], r.rect[1], width(r.rect), height(r.rect));
      r.texts.forEach((text, i) => {
        const cell = element('span');
        cell.textContent = text;
        const column = list.columns[i];
        if (column && i < list.columns.length - 1) cell.style.width = `${column.width}px`;
        row.append(cell);
      });
      return row;
    });
    node.box.replaceChildren(...rows);
    node.box.dataset.count = list.count;
  }

  function updateControl(node, w, operable, siblings) {
    const text = plain(w.text);
    switch (w.kind) {
      case 'button':
      case 'default_button':
        node.control.textContent = text;
        node.control.disabled = !operable;
        break;
      case 'check_box':
        node.text.textContent = text;
        node.control.checked = w.check === 1;
        node.control.indeterminate = w.check === 2;
        node.control.disabled = !operable;
        break;
      case 'edit':
        node.control.type = w.password ? 'password' : 'text';
        node.control.disabled = !operable;
        if (document.activeElement !== node.control) {
          // A password is never here: only whether one is set.
          node.control.value = w.password ? '' : w.text;
          node.control.placeholder = w.password ? w.text : '';
        }
        break;
      case 'drop_down_list': {
        const items = w.items.join('\n');
        if (node.items !== items) {
          node.control.replaceChildren(...w.items.map((item) => {
            const option = element('option');
            option.textContent = item;
            return option;
          }));
          node.items = items;
        }
        node.control.selectedIndex = w.selection;
        node.control.disabled = !operable;
        break;
      }
      case 'group_box':
        node.text.textContent = text;
        break;
      case 'static': {
        const type = w.style & SS_TYPEMASK;
        node.box.classList.toggle('white-rect', type === SS_WHITERECT);
        node.box.classList.toggle('etched', type === SS_ETCHEDHORZ);
        node.box.textContent = type === SS_WHITERECT || type === SS_ETCHEDHORZ ? '' : text;
        break;
      }
      case 'list':
        updateList(node, w);
        break;
      case 'header': {
        const list = siblings.find((s) => s.kind === 'list' && s.list && s.list.columns.length);
        const columns = list ? list.list.columns : [];
        node.box.replaceChildren(...columns.map((c) => {
          const span = element('span');
          span.textContent = c.title;
          span.style.width = `${c.width}px`;
          return span;
        }));
        break;
      }
      default:
        break;
    }
  }

  function updateFrame(node, w, isTop) {
    const [dx, dy] = clientOffset(w);
    place(node.client, dx, dy, width(w.client), height(w.client));
    const hasCaption = (w.style & WS_CAPTION) === WS_CAPTION;
    if (hasCaption && !node.caption) {
      node.caption = element('div', 'caption');
      node.captionText = element('span');
      node.caption.append(node.captionText);
      if (isTop && w.handle !== view.main_window) {
        const close = element('button');
        close.type = 'button';
        close.textContent = '×';
        close.title = 'Close';
        close.addEventListener('click', () => sendInput({ action: 'close', window: node.handle }));
        node.caption.append(close);
      }
      node.box.prepend(node.caption);
    }
    if (node.caption) {
      const border = (w.style & WS_BORDER) ? 1 : 0;
      place(node.caption, 0, 0, width(w.screen) - 2 * border, dy - border);
      node.captionText.textContent = plain(w.text);
    }
  }

  function renderWindow(w, container, operable, isTop, siblings, seen) {
    let node = nodes.get(w.handle);
    if (!node || node.kind !== w.kind) {
      if (node) node.box.remove();
      node = build(w);
      nodes.set(w.handle, node);
    }
    seen.add(w.handle);
    node.handle = w.handle;
    node.parent = w.parent;
    node.id = w.id;
    const box = node.box;
    box.dataset.handle = w.handle;
    box.dataset.id = w.id;
    box.dataset.kind = w.kind;
    box.dataset.class = w.class;
    box.classList.toggle('top', isTop);
    box.classList.toggle('child', !isTop);
    box.classList.toggle('hidden', !w.visible);
    const here = operable && w.enabled;
    box.classList.toggle('disabled', !here);
    const r = isTop ? w.screen : w.rect;
    place(box, r[0], r[1], width(r), height(r));
    if (box.parentNode !== container) container.append(box);
    if (node.client) {
      updateFrame(node, w, isTop);
      box.classList.toggle('modal-blocked', isTop && !w.enabled);
      w.children.forEach((child) => renderWindow(child, node.client, here, false, w.children, seen));
    } else {
      updateControl(node, w, here, siblings);
    }
  }

  function render(next) {
    view = next;
    const seen = new Set();
    let overlay = document.getElementById('overlay');
    const tops = view.windows.filter((w) => w.visible);
    const modal = tops.some((w) => w.handle !== view.main_window);
    let right = 0;
    let bottom = 0;
    tops.forEach((w) => { right = Math.max(right, w.screen[2]); bottom = Math.max(bottom, w.screen[3]); });
    desktop.style.width = `${right + 8}px`;
    desktop.style.height = `${bottom + 8}px`;
    if (modal && !overlay) {
      overlay = element('div', 'overlay');
      overlay.id = 'overlay';
      overlay.style.zIndex = '2';
      desktop.append(overlay);
    }
    if (!modal && overlay) overlay.remove();
    // Stacking by z-index, not by moving boxes: a moved box would lose the
    // focus of a field the user is typing into.
    view.windows.forEach((w, i) => {
      renderWindow(w, desktop, true, true, view.windows, seen);
      nodes.get(w.handle).box.style.zIndex = w.handle === view.main_window ? '1' : String(3 + i);
    });
    for (const [handle, node] of nodes) {
      if (!seen.has(handle)) {
        node.box.remove();
        nodes.delete(handle);
      }
    }
    const main = view.windows.find((w) => w.handle === view.main_window);
    if (main) document.title = `${plain(main.text)} — Quorbin/32 host`;
    if (view.clipboard.sequence !== clipboardSequence) {
      clipboardSequence = view.clipboard.sequence;
      clipboardText.value = view.clipboard.text;
      if (view.clipboard.has_text && view.clipboard.text) showMessage('Copied to the clipboard below.', true);
    }
  }

  // ---- the host's own controls ----------------------------------------------------------

  function findListOwner(windows) {
    for (const w of windows) {
      if (w.children.some((c) => c.kind === 'list')) return w;
      const inner = findListOwner(w.children);
      if (inner) return inner;
    }
    return null;
  }

  document.getElementById('copy-lines').addEventListener('click', () => {
    const main = view && view.windows.find((w) => w.handle === view.main_window);
    const owner = main && findListOwner([main]);
    if (owner) sendInput({ action: 'copy', window: owner.handle });
    else showMessage('There is no console list to copy from.', false);
  });

  document.getElementById('open-config').addEventListener('click', () => {
    api('POST', '/api/config', {})
      .then((reply) => { showMessage(reply.message || 'Configuration opened.', true); return refresh(); })
      .catch((error) => showMessage(error.message, false));
  });

  document.getElementById('resize-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const w = Number(document.getElementById('resize-width').value);
    const h = Number(document.getElementById('resize-height').value);
    api('POST', '/api/resize', { width: w, height: h })
      .then(() => refresh())
      .catch((error) => showMessage(error.message, false));
  });

  document.getElementById('clipboard-copy').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(clipboardText.value);
      showMessage('Copied to this computer\'s clipboard.', true);
    } catch (error) {
      clipboardText.select();
      showMessage('Select and copy the text by hand (the browser refused).', false);
    }
  });

  // ---- statistics and queue log ------------------------------------------------------------

  function cell(row, text, className) {
    const td = element('td', className);
    td.textContent = text;
    row.append(td);
  }

  function renderStatistics(data) {
    const target = document.getElementById('statistics');
    if (!data.available) {
      target.textContent = data.error || 'no statistics yet';
      return;
    }
    const stats = data.statistics || {};
    document.getElementById('stats-updated').textContent = stats.updated || '';
    const table = element('table');
    for (const group of stats.groups || []) {
      const head = element('tr');
      const th = element('th');
      th.colSpan = 2;
      th.textContent = group.title;
      head.append(th);
      table.append(head);
      for (const counter of group.counters || []) {
        const row = element('tr');
        cell(row, counter.label);
        cell(row, String(counter.value), 'num');
        table.append(row);
      }
    }
    target.replaceChildren(table);
  }

  function renderQueue(data) {
    const target = document.getElementById('queue');
    if (!data.available) {
      target.textContent = 'no queue log yet';
      return;
    }
    if (!data.entries.length) {
      target.textContent = 'no jobs yet';
      return;
    }
    const table = element('table');
    const head = element('tr');
    for (const title of ['Time', 'Sender', 'Recipients', 'Status']) {
      const th = element('th');
      th.textContent = title;
      head.append(th);
    }
    table.append(head);
    for (const entry of data.entries.slice().reverse()) {
      const row = element('tr');
      cell(row, entry.time || '');
      cell(row, entry.sender || '');
      cell(row, (entry.recipients || []).join(', '));
      cell(row, entry.status || '');
      table.append(row);
    }
    target.replaceChildren(table);
  }

  async function refreshFiles() {
    try {
      renderStatistics(await api('GET', '/api/statistics'));
      renderQueue(await api('GET', '/api/queue?limit=20'));
    } catch (error) {
      // shown again at the next turn
    }
  }

  refresh().catch((error) => showMessage(error.message, false));
  follow();
  refreshFiles();
  setInterval(refreshFiles, 5000);
})();
