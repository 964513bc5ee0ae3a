// Reads a multipart/form-data body from a file with formidable, fed as a request stream
// would be: files land in DIR under formidable's own names, fields are kept in memory.
// Limits off, so that no part is refused. Prints what it read.
// Usage: node formidable-read.js BODY CONTENT-TYPE DIR
'use strict';
const fs = require('fs');
const { formidable } = require('formidable');

const [body, contentType, dir] = process.argv.slice(2);
const stream = fs.createReadStream(body, { highWaterMark: 1 << 20 });
stream.headers = { 'content-type': contentType, 'content-length': String(fs.statSync(body).size) };
const form = formidable({
  uploadDir: dir,
  keepExtensions: true,
  maxFields: Infinity,
  maxFieldsSize: Infinity,
  maxFiles: Infinity,
  maxFileSize: Infinity,
  maxTotalFileSize: Infinity,
  minFileSize: 0,
  allowEmptyFiles: true,
});
form.parse(stream, (error, fields, files) => {
  let fieldCount = 0, fieldBytes = 0, fileCount = 0, fileBytes = 0;
  for (const values of Object.values(fields || {})) {
    for (const v of values) { fieldCount++; fieldBytes += Buffer.byteLength(v); }
  }
  for (const list of Object.values(files || {})) {
    for (const f of list) { fileCount++; fileBytes += f.size; }
  }
  let line = `fields=${fieldCount} files=${fileCount} field_bytes=${fieldBytes} file_bytes=${fileBytes}`;
  if (error) line += ` error=${JSON.stringify(String(error.message || error))}`;
  console.log(line);
});
