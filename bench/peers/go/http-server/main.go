// An upload server on net/http: each request's multipart body read as a stream
// (Request.MultipartReader), every file part streamed to a file of its own in DIR, every
// plain field read into memory; the answer says what was read.
// Usage: http-server ADDR:PORT DIR   (port 0 picks one; the chosen address is printed)
package main

import (
	"fmt"
	"io"
	"net"
	"net/http"
	"os"
	"path/filepath"
	"sync"
	"sync/atomic"
)

var serial atomic.Uint64

// Copy buffers are reused across requests, as a tuned server would.
var buffers = sync.Pool{New: func() any { b := make([]byte, 1<<20); return &b }}

func main() {
	if len(os.Args) != 3 {
		fmt.Fprintln(os.Stderr, "usage: http-server ADDR:PORT DIR")
		os.Exit(2)
	}
	dir := os.Args[2]
	ln, err := net.Listen("tcp", os.Args[1])
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	fmt.Printf("listening on %s\n", ln.Addr())
	http.HandleFunc("/", func(w http.ResponseWriter, r *http.Request) { upload(w, r, dir) })
	fmt.Fprintln(os.Stderr, http.Serve(ln, nil))
	os.Exit(1)
}

func upload(w http.ResponseWriter, r *http.Request, dir string) {
	mr, err := r.MultipartReader()
	if err != nil {
		http.Error(w, err.Error(), http.StatusBadRequest)
		return
	}
	fields, files := 0, 0
	buf := buffers.Get().(*[]byte)
	defer buffers.Put(buf)
	for {
		part, err := mr.NextPart()
		if err == io.EOF {
			break
		}
		if err != nil {
			http.Error(w, err.Error(), http.StatusBadRequest)
			return
		}
		if name := part.FileName(); name != "" {
			path := filepath.Join(dir, fmt.Sprintf("go-%d-%s", serial.Add(1), filepath.Base(name)))
			if err := store(part, path, *buf); err != nil {
				http.Error(w, err.Error(), http.StatusInternalServerError)
				return
			}
			files++
			continue
		}
		if _, err := io.ReadAll(part); err != nil {
			http.Error(w, err.Error(), http.StatusBadRequest)
			return
		}
		fields++
	}
	fmt.Fprintf(w, "fields=%d files=%d\n", fields, files)
}

func store(src io.Reader, path string, buf []byte) error {
	out, err := os.OpenFile(path, os.O_WRONLY|os.O_CREATE|os.O_EXCL, 0o644)
	if err != nil {
		return err
	}
	_, err = io.CopyBuffer(out, src, buf)
	if cerr := out.Close(); err == nil {
		err = cerr
	}
	return err
}
