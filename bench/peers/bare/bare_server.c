// The ceiling for the server load: an HTTP/1.1 server that reads each request's body into
// one buffer sized from Content-Length and writes it unparsed to a file of its own, with a
// thread per connection. It does what any upload server must do (receive the bytes, store
// them) and nothing else, so no upload server can beat it on the same load.
// Usage: bare_server ADDR PORT DIR   (PORT 0 picks one; the chosen port is printed)
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

enum { kHeaderMax = 64 * 1024, kWritePiece = 1 << 20 };
static const long long kBodyMax = 1LL << 31;

static const char* g_dir;
static atomic_ulong g_serial;

static int WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n < kWritePiece ? n : kWritePiece);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return -1;
    p += w;
    n -= (size_t)w;
  }
  return 0;
}

// Case-insensitive search for a header's value within the header block; NULL when absent.
static const char* HeaderValue(const char* head, const char* name) {
  size_t len = strlen(name);
  for (const char* line = strstr(head, "\r\n"); line; line = strstr(line + 2, "\r\n")) {
    if (strncasecmp(line + 2, name, len) == 0 && line[2 + len] == ':') {
      const char* v = line + 3 + len;
      while (*v == ' ' || *v == '\t') ++v;
      return v;
    }
  }
  return NULL;
}

static int StoreBody(const char* body, size_t n) {
  char path[4096];
  snprintf(path, sizeof path, "%s/bare-%d-%lu.bin", g_dir, (int)getpid(),
           atomic_fetch_add(&g_serial, 1));
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  int rc = WriteAll(fd, body, n);
  if (close(fd) != 0) rc = -1;
  return rc;
}

static void Reply(int sock, const char* status, int keep) {
  char out[256];
  int n = snprintf(out, sizeof out,
                   "HTTP/1.1 %s\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n%s\r\nok",
                   status, keep ? "" : "Connection: close\r\n");
  WriteAll(sock, out, (size_t)n);
}

// Serves the requests of one connection until the client closes it or asks to.
static void* Serve(void* arg) {
  int sock = (int)(long)arg;
  char* head = malloc(kHeaderMax + 1);
  size_t have = 0;  // bytes in head: the start of the next request
  for (;;) {
    char* end = NULL;
    while (!(end = memmem(head, have, "\r\n\r\n", 4))) {
      if (have == kHeaderMax) goto done;
      ssize_t r = recv(sock, head + have, kHeaderMax - have, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) goto done;
      have += (size_t)r;
    }
    size_t head_len = (size_t)(end - head) + 4;
    char saved = head[head_len];
    head[head_len] = '\0';
    const char* cl = HeaderValue(head, "Content-Length");
    const char* conn = HeaderValue(head, "Connection");
    const char* expect = HeaderValue(head, "Expect");
    int keep = !(conn && strncasecmp(conn, "close", 5) == 0);
    long long length = cl ? atoll(cl) : 0;
    head[head_len] = saved;
    if (length < 0 || length > kBodyMax) {
      Reply(sock, "413 Content Too Large", 0);
      goto done;
    }
    if (expect && strncasecmp(expect, "100-continue", 12) == 0) {
      WriteAll(sock, "HTTP/1.1 100 Continue\r\n\r\n", 25);
    }
    char* body = malloc(length ? (size_t)length : 1);
    size_t got = have - head_len < (size_t)length ? have - head_len : (size_t)length;
    memcpy(body, head + head_len, got);
    size_t rest = have - head_len - got;  // pipelined bytes after this body
    memmove(head, head + head_len + got, rest);
    have = rest;
    while (got < (size_t)length) {
      ssize_t r = recv(sock, body + got, (size_t)length - got, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        free(body);
        goto done;
      }
      got += (size_t)r;
    }
    int stored = StoreBody(body, got);
    free(body);
    Reply(sock, stored == 0 ? "200 OK" : "500 Internal Server Error", keep);
    if (!keep) break;
  }
done:
  free(head);
  close(sock);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s ADDR PORT DIR\n", argv[0]);
    return 2;
  }
  g_dir = argv[3];
  signal(SIGPIPE, SIG_IGN);
  int lsock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(lsock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in addr = {.sin_family = AF_INET, .sin_port = htons((uint16_t)atoi(argv[2]))};
  if (inet_pton(AF_INET, argv[1], &addr.sin_addr) != 1 ||
      bind(lsock, (struct sockaddr*)&addr, sizeof addr) != 0 || listen(lsock, 1024) != 0) {
    perror("bare_server: listen");
    return 1;
  }
  socklen_t alen = sizeof addr;
  getsockname(lsock, (struct sockaddr*)&addr, &alen);
  printf("listening on %s:%d\n", argv[1], ntohs(addr.sin_port));
  fflush(stdout);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  for (;;) {
    int sock = accept4(lsock, NULL, NULL, SOCK_CLOEXEC);
    if (sock < 0) continue;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    pthread_t t;
    if (pthread_create(&t, &attr, Serve, (void*)(long)sock) != 0) close(sock);
  }
}
