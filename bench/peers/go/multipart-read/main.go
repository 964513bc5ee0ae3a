// Reads a multipart/form-data body from a file the way a Go server reads a request:
// mime/multipart's streaming reader, each file part copied to a file of its own in DIR,
// each plain field read into memory. Prints what it read.
// Usage: multipart-read BODY BOUNDARY DIR
package main

import (
	"bufio"
	"fmt"
	"io"
	"mime/multipart"
	"os"
	"path/filepath"
)

func main() {
	if len(os.Args) != 4 {
		fmt.Fprintln(os.Stderr, "usage: multipart-read BODY BOUNDARY DIR")
		os.Exit(2)
	}
	in, err := os.Open(os.Args[1])
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(2)
	}
	defer in.Close()
	fields, files, fieldBytes, fileBytes, err := read(bufio.NewReaderSize(in, 1<<20), os.Args[2], os.Args[3])
	fmt.Printf("fields=%d files=%d field_bytes=%d file_bytes=%d", fields, files, fieldBytes, fileBytes)
	if err != nil {
		fmt.Printf(" error=%q", err.Error())
	}
	fmt.Println()
}

func read(body io.Reader, boundary, dir string) (fields, files int, fieldBytes, fileBytes int64, err error) {
	mr := multipart.NewReader(body, boundary)
	values := map[string][]string{}
	serial := 0
	buf := make([]byte, 1<<20)
	for {
		part, err := mr.NextPart()
		if err == io.EOF {
			return fields, files, fieldBytes, fileBytes, nil
		}
		if err != nil {
			return fields, files, fieldBytes, fileBytes, err
		}
		if name := part.FileName(); name != "" {
			serial++
			n, err := store(part, filepath.Join(dir, fmt.Sprintf("%d-%s", serial, name)), buf)
			if err != nil {
				return fields, files, fieldBytes, fileBytes, err
			}
			files++
			fileBytes += n
			continue
		}
		value, err := io.ReadAll(part)
		if err != nil {
			return fields, files, fieldBytes, fileBytes, err
		}
		values[part.FormName()] = append(values[part.FormName()], string(value))
		fields++
		fieldBytes += int64(len(value))
	}
}

func store(src io.Reader, path string, buf []byte) (int64, error) {
	out, err := os.OpenFile(path, os.O_WRONLY|os.O_CREATE|os.O_EXCL, 0o644)
	if err != nil {
		return 0, err
	}
	n, err := io.CopyBuffer(out, src, buf)
	if cerr := out.Close(); err == nil {
		err = cerr
	}
	return n, err
}
