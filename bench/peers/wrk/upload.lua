-- wrk script of bench/server_load.sh: POSTs the prebuilt multipart body named by
-- KELVO_LOAD_BODY (content type KELVO_LOAD_CONTENT_TYPE) to /upload, each request with a
-- query of its own (ServerName1=w<thread>-<n>.bin), so that kelvo, which names the stored
-- file from it, stores every upload under its own name; the other servers name theirs
-- with a counter. KELVO_LOAD_CLOSE=1 asks for one request per connection.
local threads = 0

function setup(thread)
  threads = threads + 1
  thread:set("id", threads)
end

function init(args)
  local f = assert(io.open(os.getenv("KELVO_LOAD_BODY"), "rb"))
  body = f:read("*a")
  f:close()
  headers = { ["Content-Type"] = os.getenv("KELVO_LOAD_CONTENT_TYPE") }
  if os.getenv("KELVO_LOAD_CLOSE") == "1" then
    headers["Connection"] = "close"
  end
  n = 0
end

function request()
  n = n + 1
  return wrk.format("POST", "/upload?ServerName1=w" .. id .. "-" .. n .. ".bin", headers, body)
end

function done(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("load: requests=%d duration_us=%d connect=%d read=%d write=%d status=%d timeout=%d\n",
    summary.requests, summary.duration, e.connect, e.read, e.write, e.status, e.timeout))
end
