// Clients that post an upload whose answer is large (a form field of FIELD_BYTES, which
// the JSON answer shows) and never read the answer.
//   node silent_clients.mjs PORT CLIENTS FIELD_BYTES SECONDS
// Each keeps its connection open, unread, until the server closes it or the time is up.
// Prints one line: how many the server closed.
import net from 'node:net';

const [port, clients, fieldBytes, seconds] = process.argv.slice(2).map(Number);
const value = 'v'.repeat(fieldBytes);
const body =
  '--XyZ\r\nContent-Disposition: form-data; name="note"\r\n\r\n' + value + '\r\n--XyZ--\r\n';
const head =
  'POST /upload HTTP/1.1\r\nHost: x\r\nAccept: application/json\r\n' +
  'Content-Type: multipart/form-data; boundary=XyZ\r\n' +
  `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n`;
let closed = 0;
const sockets = [];
for (let i = 0; i < clients; i++) {
  const socket = net.connect({ port, host: '127.0.0.1' });
  socket.on('error', () => {});
  socket.on('connect', () => {
    socket.pause(); // nothing of the answer is read
    socket.write(head);
    socket.write(body);
  });
  socket.on('close', () => closed++);
  sockets.push(socket);
}
setTimeout(() => {
  console.log(`closed-by-server ${closed}`);
  for (const s of sockets) s.destroy();
}, seconds * 1000);
