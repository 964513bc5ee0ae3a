// Hostile clients for bench/serve_limits.sh: COUNT connections to 127.0.0.1:PORT, each
// sending the start of a request and then one byte every INTERVAL ms, half of them inside
// the header section and half inside a declared body, until the server closes them or
// SECONDS pass. Prints how many the server closed and after how long (median).
//   node trickle.js PORT COUNT INTERVAL SECONDS
const net = require("net");
const [port, count, interval, seconds] = process.argv.slice(2).map(Number);
const closedAfter = [];
let open = 0;
const start = Date.now();
for (let i = 0; i < count; i++) {
  const s = net.connect(port, "127.0.0.1");
  const inBody = i % 2 === 1;
  open++;
  s.on("connect", () => {
    s.write(inBody
      ? "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n" +
        "Content-Length: 100000000\r\n\r\n--b\r\n"
      : "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: ");
    s.timer = setInterval(() => s.write("a"), interval);
  });
  s.on("data", () => {});
  s.on("error", () => {});
  s.on("close", () => {
    clearInterval(s.timer);
    closedAfter.push(Date.now() - start);
    if (--open === 0) finish();
  });
}
const stopAll = setTimeout(finish, seconds * 1000);
let finished = false;
function finish() {
  if (finished) return;
  finished = true;
  clearTimeout(stopAll);
  closedAfter.sort((a, b) => a - b);
  const median = closedAfter.length ? closedAfter[Math.floor(closedAfter.length / 2)] : 0;
  console.log(`trickle: connections=${count} closed_by_server=${closedAfter.length} median_ms=${median}`);
  process.exit(0);
}
