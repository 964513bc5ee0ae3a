#!/usr/bin/env bash
# Hostile file names, field names and values: shown escaped in the result page and in the
# list of stored files, never as markup (a name with < > " is refused outright); a download
# keeps its name out of the headers' syntax. The body is written by hand so that every byte is the attacker's choice.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"
start_server hostile
cd "$SCRATCH"

name='<img src=x onerror=alert(1)>.txt'
# A field name ends at its closing quote, so the hostile one carries none.
field="f'><script>alert(2)</script>"
value=$'</td></tr></table><script>alert(3)</script>\'"&amp;'
{
  printf -- '--XyZ\r\nContent-Disposition: form-data; name="%s"\r\n\r\n%s\r\n' "$field" "$value"
  printf -- '--XyZ\r\nContent-Disposition: form-data; name="up"; filename="C:\\\\dir\\\\%s"\r\n' "$name"
  printf 'Content-Type: text/html\r\n\r\n<html><script>alert(4)</script></html>\r\n--XyZ--\r\n'
} >body.bin
curl -sS -o result.html -H 'Content-Type: multipart/form-data; boundary=XyZ' --data-binary @body.bin \
  "${SERVER_URL}upload"
# Markup characters are refused in a stored name (Windows refuses them too): -6, the name
# shown escaped, nothing stored.
expect_contains "status" 'data-status="-6"' result.html
expect_contains "the file name escaped" '&lt;img src=x onerror=alert(1)&gt;.txt' result.html
expect_contains "the field name escaped" 'f&#39;&gt;&lt;script&gt;alert(2)&lt;/script&gt;' result.html
expect_contains "the value escaped" '&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;&lt;script&gt;alert(3)&lt;/script&gt;&#39;&quot;&amp;amp;' result.html
for bad in '<img src=x' '<script>alert(2)' '<script>alert(3)' "</table><script>"; do
  expect_missing "no raw markup from the request" "$bad" result.html
done
expect_contains "the page forbids inline script" "script-src 'self'" <(curl -sS -D - -o /dev/null "$SERVER_URL")
[ ! -e "$SERVER_DATA/uploads/$name" ] || fail "a name with markup characters was stored"

# A name that may be stored and still breaks out of an attribute or an entity if unescaped.
name="x' onmouseover='alert(5)&amp;.txt"
{
  printf -- '--XyZ\r\nContent-Disposition: form-data; name="up"; filename="%s"\r\n' "$name"
  printf 'Content-Type: text/html\r\n\r\n<html><script>alert(4)</script></html>\r\n--XyZ--\r\n'
} >body.bin
curl -sS -o result.html -H 'Content-Type: multipart/form-data; boundary=XyZ' --data-binary @body.bin \
  "${SERVER_URL}upload"
expect_contains "status" 'data-status="1"' result.html
expect_contains "the stored name escaped" 'x&#39; onmouseover=&#39;alert(5)&amp;amp;.txt' result.html
expect_missing "no raw attribute from the request" "onmouseover='alert" result.html
stored=$SERVER_DATA/uploads/$name
[ -f "$stored" ] || fail "the hostile name was not stored as a plain file in the upload directory"
curl -sS -o files.html "${SERVER_URL}files"
expect_contains "the list escapes it" 'x&#39; onmouseover=&#39;alert(5)&amp;amp;.txt</a>' files.html
expect_missing "the list shows no raw attribute" "onmouseover='alert" files.html

curl -sS -D headers.txt -o download.html "${SERVER_URL}files/disk/x%27%20onmouseover%3D%27alert(5)%26amp%3B.txt"
expect_contains "an HTML upload downloads as an attachment" "Content-Disposition: attachment; filename=\"$name\"" headers.txt
expect_contains "as bytes" 'Content-Type: application/octet-stream' headers.txt
expect_contains "never sniffed" 'X-Content-Type-Options: nosniff' headers.txt
expect_same_bytes "the download" "$stored" download.html
code=$(curl -sS -o /dev/null -w '%{http_code}' "${SERVER_URL}files/disk/..%2Fkelvo.db")
expect "no download outside the upload directory" 404 "$code"
# A reserved name (the write path's own, ~kelvo-...) is refused with -6 whichever source
# chose it: the client, a ServerName value, or the page's saved name, prefix or suffix.
stop_server "$SERVER_PID" || true
start_server reserved --open-settings
printf 'nine hundred kilobytes, say\n' >photo.jpg
for query in 'saveas=~kelvo-h.jpg' 'prefix=~kelvo-' 'saveas=~KELVO-backup.jpg' 'ServerName1=~kelvo-h.jpg'; do
  curl -sS -o reserved.html -F "f=@photo.jpg" "${SERVER_URL}upload?$query"
  expect_contains "$query is refused with -6" 'data-status="-6"' reserved.html
done
curl -sS -o reserved.html -F "f=@photo.jpg;filename=~kelvo-h.jpg" "${SERVER_URL}upload"
expect_contains "a reserved client name is refused with -6" 'data-status="-6"' reserved.html
expect "nothing is stored" "" "$(find "$SERVER_DATA/uploads" -type f -printf '%f\n')"
finish
