// Hostile clients for the connection tests: many connections from several loopback
// addresses that each hold a slot as cheaply as they can, and open a new one whenever the
// server closes one, until the time is up.
//   node flood.mjs PORT KIND CONNECTIONS FIRST_ADDRESS ADDRESSES SECONDS
// KIND: header  the request line, then one byte of a header line every 500 ms
//       body    a POST that declares 100 MB, then 1,100 bytes a second (above a minimum
//               rate of 1,024)
//       silent  a GET of BYTES_PATH (the 7th argument) whose answer is never read
// The connections are spread over ADDRESSES addresses from 127.0.0.FIRST_ADDRESS up.
// Prints one line: connections opened, and how many the server closed.
import net from 'node:net';

const [port, kind, connections, first, addresses, seconds, path] = process.argv.slice(2);
const end = Date.now() + Number(seconds) * 1000;
let opened = 0;
let closedByServer = 0;
const timers = new Set();

function every(ms, f) {
  const t = setInterval(f, ms);
  timers.add(t);
  return t;
}

function open(address) {
  if (Date.now() >= end) return;
  opened++;
  const socket = net.connect({ port: Number(port), host: '127.0.0.1', localAddress: address });
  let timer = null;
  socket.on('error', () => {});
  socket.on('connect', () => {
    if (kind === 'header') {
      socket.write('GET / HTTP/1.1\r\nHost: x\r\nX-Slow: ');
      timer = every(500, () => socket.write('a'));
    } else if (kind === 'body') {
      socket.write(
        'POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n' +
          'Content-Length: 104857600\r\n\r\n--XyZ\r\n');
      timer = every(100, () => socket.write('a'.repeat(110)));
    } else {
      socket.write(`GET ${path} HTTP/1.1\r\nHost: x\r\n\r\n`);
      socket.pause();
    }
  });
  socket.on('close', () => {
    if (timer) {
      clearInterval(timer);
      timers.delete(timer);
    }
    if (Date.now() < end) {
      closedByServer++;
      // A new connection in its place, a moment later (as a client that retries would).
      setTimeout(() => open(address), 50);
    }
  });
  sockets.add(socket);
  socket.on('close', () => sockets.delete(socket));
}

const sockets = new Set();
for (let i = 0; i < Number(connections); i++) {
  open(`127.0.0.${Number(first) + (i % Number(addresses))}`);
}
setTimeout(() => {
  for (const t of timers) clearInterval(t);
  for (const s of sockets) s.destroy();
  console.log(`opened ${opened} closed-by-server ${closedByServer}`);
}, Number(seconds) * 1000);
