// A TCP proxy on loopback that drops its connections on command, after a number of bytes, or
// when a PATCH body reaches an offset of the uploaded file, and that can slow the client's
// bytes down to a rate. It reads just enough of the HTTP/1.1 framing of what the client sends
// (each request's head and its Content-Length) to say where a cut fell: which request, its
// Upload-Offset, and how many bytes of its body reached the server. A cut hands the server
// every byte forwarded so far and then a FIN (so what the server kept can be checked to the
// byte), and resets the client, as a dropped network does.
//
// As a module:  const proxy = await startProxy({ targetPort, rate, cutAtOffsets, holdOnCut, onCut });
//   holdOnCut: after a cut, new connections wait unforwarded until proxy.release(), so that
//   the server can be looked at before the client goes on.
// As a program: node cutting_proxy.mjs --target PORT [--listen PORT] [--rate BYTES_PER_S]
//   prints "listening PORT"; SIGUSR1 cuts every connection now; SIGTERM ends it.
import net from 'node:net';
import { pathToFileURL } from 'node:url';

const kMaxHead = 65536;

// Follows the requests a client sends on one connection.
class RequestTracker {
  constructor() {
    this.head = Buffer.alloc(0);
    this.bodyLeft = 0;
    this.current = null; // { method, uploadOffset, contentLength, delivered }
  }

  // Follows the bytes of `chunk` up to where the request in flight reaches `limit` bytes of
  // its file (its Upload-Offset plus its body bytes), when a limit is given; answers how many
  // bytes of `chunk` that is (chunk.length when the limit is not reached in it).
  feed(chunk, limit) {
    let pos = 0;
    while (pos < chunk.length) {
      if (this.bodyLeft === 0) {
        const next = this.#readHead(chunk, pos);
        if (next < 0) return chunk.length; // the head goes on in the next chunk
        pos = next;
        continue;
      }
      let take = Math.min(this.bodyLeft, chunk.length - pos);
      const req = this.current;
      let reachesLimit = false;
      if (limit != null && req.method === 'PATCH' && req.uploadOffset != null) {
        const reached = req.uploadOffset + req.delivered;
        if (reached < limit && reached + take >= limit) {
          take = limit - reached;
          reachesLimit = true;
        }
      }
      pos += take;
      this.bodyLeft -= take;
      req.delivered += take;
      if (reachesLimit) return pos;
    }
    return chunk.length;
  }

  // Reads head bytes from chunk[pos..]; answers the position after the head, or -1.
  #readHead(chunk, pos) {
    const previous = this.head.length;
    this.head = Buffer.concat([this.head, chunk.subarray(pos)]);
    const end = this.head.indexOf('\r\n\r\n');
    if (end < 0) {
      if (this.head.length > kMaxHead) throw new Error('request head too long for the proxy');
      return -1;
    }
    const text = this.head.subarray(0, end).toString('latin1');
    this.head = Buffer.alloc(0);
    const lines = text.split('\r\n');
    const header = (name) => {
      const line = lines.find((l) => l.toLowerCase().startsWith(`${name}:`));
      return line == null ? null : line.slice(name.length + 1).trim();
    };
    const length = Number(header('content-length') ?? 0);
    const offset = header('upload-offset');
    this.current = {
      method: lines[0].split(' ')[0],
      uploadOffset: offset == null ? null : Number(offset),
      contentLength: length,
      delivered: 0,
    };
    this.bodyLeft = length;
    return pos + (end + 4 - previous);
  }
}

// One client connection and its connection to the server.
class Pair {
  constructor(proxy, client) {
    this.proxy = proxy;
    this.client = client;
    this.tracker = new RequestTracker();
    this.cut = false;
    this.server = net.connect({ host: proxy.targetHost, port: proxy.targetPort });
    this.server.on('error', () => this.client.destroy());
    this.client.on('error', () => {});
    this.server.on('data', (d) => {
      if (!this.cut) this.client.write(d);
    });
    this.server.on('end', () => this.client.end());
    this.server.on('close', () => {
      this.client.destroy();
      proxy.pairs.delete(this);
    });
    this.client.on('data', (d) => this.#fromClient(d));
    this.client.on('end', () => this.server.end());
    this.client.on('close', () => {
      if (!this.cut) this.server.end();
    });
  }

  #fromClient(chunk) {
    if (this.cut) return;
    const proxy = this.proxy;
    const bytesLeft = proxy.cutAfterBytes == null ? Infinity : proxy.cutAfterBytes - proxy.upstreamBytes;
    const allowed = bytesLeft < chunk.length ? chunk.subarray(0, Math.max(0, bytesLeft)) : chunk;
    const limit = proxy.nextOffset();
    const take = this.tracker.feed(allowed, limit);
    if (take > 0) {
      this.server.write(chunk.subarray(0, take));
      proxy.upstreamBytes += take;
    }
    if (take < chunk.length || (limit != null && this.#reached(limit))) {
      proxy.cutAll(take < allowed.length || this.#reached(limit) ? 'offset' : 'bytes', this);
      return;
    }
    proxy.throttle(this.client, take);
  }

  #reached(limit) {
    const req = this.tracker.current;
    return limit != null && req != null && req.method === 'PATCH' && req.uploadOffset != null &&
      req.uploadOffset + req.delivered >= limit && req.uploadOffset < limit;
  }

  // Hands the server what it was sent, then FIN; resets the client.
  drop() {
    if (this.cut) return;
    this.cut = true;
    this.server.end();
    this.server.resume();
    this.server.setTimeout(30000, () => this.server.destroy());
    if (typeof this.client.resetAndDestroy === 'function') this.client.resetAndDestroy();
    else this.client.destroy();
  }
}

class CuttingProxy {
  constructor({ targetHost = '127.0.0.1', targetPort, rate = 0, cutAtOffsets = [], holdOnCut = false, onCut = null }) {
    this.targetHost = targetHost;
    this.targetPort = targetPort;
    this.rate = rate;
    this.offsets = [...cutAtOffsets].sort((a, b) => a - b);
    this.onCut = onCut;
    this.holdOnCut = holdOnCut;
    this.cutAfterBytes = null;
    this.upstreamBytes = 0;
    this.cuts = [];
    this.pairs = new Set();
    this.held = false;
    this.waiting = [];
    this.rateStart = null;
    this.rateBytes = 0;
    this.server = net.createServer((socket) => this.#accept(socket));
  }

  listen(port = 0) {
    return new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(port, '127.0.0.1', () => {
        this.port = this.server.address().port;
        resolve(this);
      });
    });
  }

  // New connections wait unforwarded while held (so a check can look at the server first).
  hold() {
    this.held = true;
  }

  release() {
    this.held = false;
    for (const socket of this.waiting.splice(0)) this.#accept(socket);
  }

  #accept(socket) {
    if (this.held) {
      socket.pause();
      this.waiting.push(socket);
      socket.on('error', () => {});
      return;
    }
    socket.setNoDelay(true);
    this.pairs.add(new Pair(this, socket));
    socket.resume();
  }

  nextOffset() {
    return this.offsets.length ? this.offsets[0] : null;
  }

  // Drops every connection after `n` more bytes from the clients.
  cutAfter(n) {
    this.cutAfterBytes = this.upstreamBytes + n;
  }

  // Drops every connection now. `by` says what set it off; `at` is the pair whose bytes did.
  cutAll(by = 'command', at = null) {
    const req = at ? at.tracker.current : null;
    const cut = {
      by,
      upstreamBytes: this.upstreamBytes,
      method: req ? req.method : null,
      uploadOffset: req ? req.uploadOffset : null,
      delivered: req ? req.delivered : null,
      inBody: req != null && at.tracker.bodyLeft > 0,
    };
    if (by === 'offset') this.offsets.shift();
    if (by === 'bytes') this.cutAfterBytes = null;
    if (this.holdOnCut) this.hold();
    for (const pair of this.pairs) pair.drop();
    this.cuts.push(cut);
    if (this.onCut) this.onCut(cut);
    return cut;
  }

  // Pauses the client's socket for as long as the rate asks after `bytes` more.
  throttle(socket, bytes) {
    if (!this.rate) return;
    const now = Date.now();
    if (this.rateStart == null || now - this.rateStart > 1000) {
      this.rateStart = now;
      this.rateBytes = 0;
    }
    this.rateBytes += bytes;
    const due = this.rateStart + (this.rateBytes * 1000) / this.rate;
    if (due > now) {
      socket.pause();
      setTimeout(() => socket.resume(), due - now);
    }
  }

  close() {
    for (const pair of this.pairs) {
      pair.client.destroy();
      pair.server.destroy();
    }
    for (const socket of this.waiting) socket.destroy();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }
}

export async function startProxy(options) {
  const proxy = new CuttingProxy(options);
  return proxy.listen(options.listenPort ?? 0);
}

function argument(args, name, fallback) {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
}

async function main() {
  const args = process.argv.slice(2);
  const targetPort = Number(argument(args, '--target'));
  if (!targetPort) {
    console.error('usage: node cutting_proxy.mjs --target PORT [--listen PORT] [--rate BYTES_PER_S]');
    process.exit(2);
  }
  const proxy = await startProxy({
    targetPort,
    listenPort: Number(argument(args, '--listen', 0)),
    rate: Number(argument(args, '--rate', 0)),
    onCut: (cut) => console.log(`cut ${JSON.stringify(cut)}`),
  });
  console.log(`listening ${proxy.port}`);
  process.on('SIGUSR1', () => proxy.cutAll('command'));
  process.on('SIGTERM', async () => {
    console.log(`upstream ${proxy.upstreamBytes}`);
    await proxy.close();
    process.exit(0);
  });
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) await main();
