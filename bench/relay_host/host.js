// A native-messaging host written in Node with the ws package, doing the routing that
// tabferry does: frames on standard input and output, three endpoint links with a presence
// message on every connection, request ids remembered (512 at most) so replies go back to
// their endpoint, "media." types to the media link, everything else to "app" and "trelvo".
// It is the comparator of bench/bench_relay.cpp, not part of the product.
'use strict';
const WebSocket = require('ws');

const urls = {
  app: process.env.APP_WS || 'ws://127.0.0.1:17342',
  trelvo: process.env.TRELVO_WS || 'ws://127.0.0.1:17346',
  media: process.env.MEDIA_WS || 'ws://127.0.0.1:17348',
};
const browser = process.env.BRIDGE_BROWSER || 'Unknown';
const connectionId = `${Date.now()}-${process.pid}`;

// Request ids an endpoint sent, with the link their reply goes to; oldest first.
const pending = new Map();
function remember(id, link) {
  if (pending.has(id)) {
    pending.set(id, link);
    return;
  }
  pending.set(id, link);
  if (pending.size > 512) pending.delete(pending.keys().next().value);
}

function writeFrame(text) {
  const body = Buffer.from(text, 'utf8');
  if (body.length > 1024 * 1024) return;
  const head = Buffer.allocUnsafe(4);
  head.writeUInt32LE(body.length, 0);
  process.stdout.write(Buffer.concat([head, body]));
}

const links = {};
function connect(name, delay) {
  const ws = new WebSocket(urls[name], { perMessageDeflate: false });
  let opened = false;
  ws.on('open', () => {
    opened = true;
    links[name] = ws;
    const presence = JSON.stringify({
      payload: { browser, connectionId, sidecar: 'online', timestamp: Date.now() },
      type: 'presence.status',
      v: 1,
    });
    ws.send(presence);
    writeFrame(presence);
  });
  ws.on('message', (data, isBinary) => {
    if (isBinary) return;
    const text = data.toString('utf8');
    try {
      const m = JSON.parse(text);
      if (m && typeof m === 'object' && !Array.isArray(m) && typeof m.id === 'string') {
        remember(m.id, name);
      }
    } catch (e) {
      // relayed all the same
    }
    writeFrame(text);
  });
  ws.on('error', () => {});
  ws.on('close', () => {
    if (links[name] === ws) delete links[name];
    const next = opened ? 1000 : Math.min(delay * 2, 30000);
    setTimeout(() => connect(name, next), opened ? 0 : delay);
  });
}

function sendTo(name, text) {
  const ws = links[name];
  if (ws && ws.readyState === WebSocket.OPEN) ws.send(text);
}

function route(text) {
  let m;
  try {
    m = JSON.parse(text);
  } catch (e) {
    sendTo('trelvo', text);
    sendTo('app', text);
    return;
  }
  const obj = m && typeof m === 'object' && !Array.isArray(m) ? m : {};
  if (obj.type === 'browser.name') {
    writeFrame(JSON.stringify({ payload: { browser }, type: 'browser.name', v: 1 }));
    return;
  }
  if (typeof obj.id === 'string' && pending.has(obj.id)) {
    const link = pending.get(obj.id);
    pending.delete(obj.id);
    sendTo(link, text);
    return;
  }
  if (typeof obj.type === 'string' && obj.type.startsWith('media.')) {
    sendTo('media', text);
    return;
  }
  sendTo('trelvo', text);
  sendTo('app', text);
}

let buffered = Buffer.alloc(0);
process.stdin.on('data', (chunk) => {
  buffered = buffered.length ? Buffer.concat([buffered, chunk]) : chunk;
  let off = 0;
  while (buffered.length - off >= 4) {
    const len = buffered.readUInt32LE(off);
    if (buffered.length - off - 4 < len) break;
    route(buffered.toString('utf8', off + 4, off + 4 + len));
    off += 4 + len;
  }
  buffered = buffered.subarray(off);
});
process.stdin.on('end', () => process.exit(0));

for (const name of ['app', 'trelvo', 'media']) connect(name, 1000);
