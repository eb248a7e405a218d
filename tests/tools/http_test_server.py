#!/usr/bin/python3
"""A small HTTP server on 127.0.0.1 for the download tests and the download benchmark.

    http_test_server.py start DIR   start it in the background; DIR receives "port", "pid" and
                                    "requests.log" (one line per request: method, path, agent,
                                    authorization, separated by tabs); returns when it listens.
                                    DIR/files is the file route's folder, emptied at the start.
    http_test_server.py stop DIR    stop the server started with DIR
    http_test_server.py serve DIR   run it in the foreground

Routes for GET and HEAD (N, M, C, MS, S are decimal numbers; a query string is ignored but logged):
    /data/N          N pattern bytes with Content-Length, no Last-Modified
    /file/N          the same with Last-Modified: Wed, 01 Mar 2023 12:34:56 GMT
    /nolength/N      N pattern bytes without Content-Length, ended by closing the connection
    /chunked/N       N pattern bytes in chunked transfer encoding
    /empty           Content-Length: 0
    /short/N/M       Content-Length N, but only M bytes before the connection closes
    /promise/N       Content-Length N, then nothing for two seconds before the connection closes
    /slow/N/C/MS     N bytes with Content-Length, sent C bytes at a time with MS ms pauses
    /endless         pattern bytes without Content-Length until the client goes away
    /endless/N[/S]   Content-Length N, then pattern bytes without end until the client goes away, or
                     for S seconds, then closed
    /silent[/S]      no answer at all (not even a status line); the connection is held until the
                     client goes away, or for S seconds (default 300), then closed
    /stall/N/M[/S]   Content-Length N and M pattern bytes, then nothing more; held like /silent
    /status/CODE     that status with a small HTML page
    /redirect/CODE/N that status with Location: /data/N and a small HTML page
    /errorpage       status 200 with an HTML error page
    /auth/N          like /data/N, but only with basic authorization "user:secret" (else 401)
    /files/[OPTION/...]PATH
                     the file DIR/files/PATH (tests place files there), with Content-Length and its
                     Last-Modified; a missing file gives 404 with a small HTML page. Options, in any
                     order before the path:
                       cut=N       stop after N bytes under the full Content-Length, then close
                       slow=C,MS   C bytes at a time with MS ms pauses
                       status=CODE that status with a small HTML page instead of the file
                       silent=1    no answer at all, held as /silent does; silent=GET: only for GET
                                   (a HEAD is answered)
                       stall=N     the headers (the full Content-Length), N bytes of the file, then
                                   nothing more, held as /silent does
                       hold=S      how long silent and stall hold the connection (default 300)
                       silentfrom=N  requests to this URL (options included, query left out) are
                                   counted from 1: the N-th and every later one get no answer, held
                                   as silent=1 does; the earlier ones are served
                       endless=1   no Content-Length; the file, then pattern bytes without end until
                                   the client goes away (paced as slow= says, when given)
                       length=N    Content-Length N instead of the file's size (with endless=1: N, then
                                   the file and pattern bytes without end)
                       only3=1     the other options apply only to requests whose User-Agent is
                                   HTTP_Connect_3 (a download); others (HTTP_Connect_2, the size probe
                                   and the size query) get the file as it is
                     After each response to this route a line goes to DIR/files.log: method, path,
                     file (PATH), status (0 when nothing was answered), body bytes sent, file size (-1
                     when missing), separated by tabs.

Pattern byte i is (j ^ (j >> 8) ^ (j >> 16)) & 0xFF with j = i & 0xFFFFF: NUL bytes included, and a
lost or doubled block shows.
"""
import base64
import email.utils
import os
import select
import shutil
import signal
import subprocess
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

BLOCK = 1 << 20
PATTERN = bytes(((j ^ (j >> 8) ^ (j >> 16)) & 0xFF) for j in range(BLOCK))
LAST_MODIFIED = "Wed, 01 Mar 2023 12:34:56 GMT"
AUTH = "Basic " + base64.b64encode(b"user:secret").decode("ascii")


def pattern_slices(count):
    """Yields the first count pattern bytes in slices of at most 1 MiB."""
    done = 0
    while done < count:
        n = min(BLOCK, count - done)
        yield PATTERN[:n]
        done += n


class Handler(BaseHTTPRequestHandler):
    server_version = "TestHTTP/1.0"
    log_lock = threading.Lock()

    def log_message(self, format, *args):
        pass

    def log_request_line(self):
        fields = [self.command, self.path, self.headers.get("User-Agent", "-"),
                  self.headers.get("Authorization", "-")]
        line = "\t".join(f.replace("\t", " ") for f in fields) + "\n"
        with Handler.log_lock:
            with open(self.server.log_path, "a", encoding="latin-1") as log:
                log.write(line)

    def head(self, status, length=None, extra=()):
        """Sends the status line and headers; true when a body is to follow (not for HEAD)."""
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if length is not None:
            self.send_header("Content-Length", str(length))
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()
        return self.command != "HEAD"

    def send_pattern(self, count):
        for part in pattern_slices(count):
            self.wfile.write(part)

    def send_endless(self, step=BLOCK, pause=0, seconds=None):
        """Pattern bytes until the client goes away (the write then fails) or seconds pass, step bytes
        at a time with pause ms between; counts them in self.sent."""
        deadline = None if seconds is None else time.time() + seconds
        if seconds is not None:
            self.connection.settimeout(seconds)  # a client that reads nothing holds no write longer
        try:
            while deadline is None or time.time() < deadline:
                for at in range(0, BLOCK, step):
                    self.wfile.write(PATTERN[at:at + step])
                    self.sent += min(step, BLOCK - at)
                    if pause:
                        self.wfile.flush()
                        time.sleep(pause / 1000.0)
        except TimeoutError:
            pass

    def hold(self, seconds=300):
        """Sends nothing more and keeps the connection until the client closes it or seconds pass."""
        self.wfile.flush()
        deadline = time.time() + seconds
        while time.time() < deadline:
            readable, _, _ = select.select([self.connection], [], [], min(1.0, max(0.0, deadline - time.time())))
            if readable:
                try:
                    if not self.connection.recv(4096):
                        return
                except OSError:
                    return

    def do_GET(self):
        self.log_request_line()
        try:
            self.route(self.path.split("?", 1)[0].strip("/").split("/"))
        except (BrokenPipeError, ConnectionResetError, ConnectionAbortedError):
            pass
        self.close_connection = True

    do_HEAD = do_GET

    def route(self, parts):
        name, args = parts[0], parts[1:]
        nums = [int(a) for a in args if a.isdigit()]
        if name == "data" and nums:
            if self.head(200, nums[0]):
                self.send_pattern(nums[0])
        elif name == "file" and nums:
            if self.head(200, nums[0], [("Last-Modified", LAST_MODIFIED)]):
                self.send_pattern(nums[0])
        elif name == "nolength" and nums:
            if self.head(200):
                self.send_pattern(nums[0])
        elif name == "chunked" and nums:
            self.protocol_version = "HTTP/1.1"
            if self.head(200, None, [("Transfer-Encoding", "chunked")]):
                for part in pattern_slices(nums[0]):
                    for at in range(0, len(part), 4000):
                        piece = part[at:at + 4000]
                        self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                self.wfile.write(b"0\r\n\r\n")
        elif name == "empty":
            self.head(200, 0)
        elif name == "short" and len(nums) == 2:
            if self.head(200, nums[0]):
                self.send_pattern(nums[1])
        elif name == "promise" and nums:
            # Announces N bytes, then sends nothing for two seconds and closes.
            if self.head(200, nums[0]):
                time.sleep(2)
        elif name == "slow" and len(nums) == 3:
            total, step, pause = nums
            if self.head(200, total):
                data = b"".join(pattern_slices(total))
                for at in range(0, total, step):
                    self.wfile.write(data[at:at + step])
                    time.sleep(pause / 1000.0)
        elif name == "endless":
            self.sent = 0
            if self.head(200, nums[0] if nums else None):
                self.send_endless(BLOCK if len(nums) < 2 else 65536, 0, nums[1] if len(nums) == 2 else None)
        elif name == "silent":
            self.hold(nums[0] if nums else 300)
        elif name == "stall" and len(nums) in (2, 3):
            if self.head(200, nums[0]):
                self.send_pattern(nums[1])
                self.hold(nums[2] if len(nums) == 3 else 300)
        elif name == "status" and nums:
            body = ("<HTML><HEAD><TITLE>%d Error</TITLE></HEAD><BODY>status %d</BODY></HTML>"
                    % (nums[0], nums[0])).encode("ascii")
            if self.head(nums[0], len(body), [("Content-Type", "text/html")]):
                self.wfile.write(body)
        elif name == "redirect" and len(nums) == 2:
            body = b"<HTML><HEAD><TITLE>Moved</TITLE></HEAD></HTML>"
            if self.head(nums[0], len(body), [("Location", "/data/%d" % nums[1]), ("Content-Type", "text/html")]):
                self.wfile.write(body)
        elif name == "errorpage":
            body = (b"<html><head><title>Page Not Found</title></head>"
                    b"<body>The requested page was not found.</body></html>")
            if self.head(200, len(body), [("Content-Type", "text/html")]):
                self.wfile.write(body)
        elif name == "files":
            self.serve_file(args)
        elif name == "auth" and nums:
            if self.headers.get("Authorization") != AUTH:
                body = b"<HTML><HEAD><TITLE>401</TITLE></HEAD></HTML>"
                if self.head(401, len(body), [("WWW-Authenticate", 'Basic realm="tests"')]):
                    self.wfile.write(body)
            elif self.head(200, nums[0]):
                self.send_pattern(nums[0])
        else:
            body = b"no such route"
            if self.head(400, len(body)):
                self.wfile.write(body)

    def count_request(self):
        """How many requests to this URL (without its query) this one makes, counted from 1."""
        key = self.path.split("?", 1)[0]
        with Handler.log_lock:
            counts = self.server.request_counts
            counts[key] = counts.get(key, 0) + 1
            return counts[key]

    def send_status_page(self, status):
        body = ("<HTML><HEAD><TITLE>%d Error</TITLE></HEAD><BODY>status %d</BODY></HTML>"
                % (status, status)).encode("ascii")
        if self.head(status, len(body), [("Content-Type", "text/html")]):
            self.wfile.write(body)
        return len(body)

    def serve_file(self, args):
        """The file route: options, then a path below the files folder (see the module text)."""
        options = {}
        while args and "=" in args[0]:
            key, value = args[0].split("=", 1)
            options[key] = value
            args = args[1:]
        parts = [urllib.parse.unquote(a) for a in args]
        status, self.sent, size, rel = 400, 0, -1, "/".join(parts)
        try:
            only3 = options.pop("only3", None)
            if only3 not in (None, "1"):
                raise ValueError
            if only3 and self.headers.get("User-Agent") != "HTTP_Connect_3":
                options = {}
            cut = int(options.pop("cut")) if "cut" in options else None
            step, pause = (int(v) for v in options.pop("slow").split(",")) if "slow" in options else (65536, 0)
            forced = int(options.pop("status")) if "status" in options else None
            silent = options.pop("silent", None)
            stall = int(options.pop("stall")) if "stall" in options else None
            hold = int(options.pop("hold")) if "hold" in options else 300
            silentfrom = int(options.pop("silentfrom")) if "silentfrom" in options else None
            endless = options.pop("endless", None)
            length = int(options.pop("length")) if "length" in options else None
            valid = (not options and parts and step > 0 and pause >= 0 and (cut is None or cut >= 0)
                     and silent in (None, "1", "GET") and endless in (None, "1") and hold >= 0
                     and (stall is None or stall >= 0) and (length is None or length >= 0)
                     and (silentfrom is None or silentfrom >= 1)
                     and all(p not in ("", ".", "..") and not set(p) & set("/\\:") for p in parts))
        except ValueError:
            valid = False
        if not valid:
            self.sent = self.send_status_page(400)
        elif (silent == "1" or (silent == "GET" and self.command == "GET")
              or (silentfrom is not None and self.count_request() >= silentfrom)):
            status = 0
            self.hold(hold)
        else:
            path = os.path.join(self.server.files_dir, *parts)
            if os.path.isfile(path):
                size = os.path.getsize(path)
            if forced is not None or size < 0:
                status = forced if forced is not None else 404
                self.sent = self.send_status_page(status)
            else:
                status = 200
                modified = email.utils.formatdate(os.path.getmtime(path), usegmt=True)
                announced = length if length is not None else None if endless else size
                if self.head(200, announced, [("Last-Modified", modified)]):
                    limit = size if cut is None else min(cut, size)
                    if stall is not None:
                        limit = min(stall, limit)
                    with open(path, "rb") as f:
                        try:
                            while self.sent < limit:
                                data = f.read(min(step, limit - self.sent))
                                if not data:
                                    break
                                self.wfile.write(data)
                                self.wfile.flush()
                                self.sent += len(data)
                                if pause and self.sent < limit:
                                    time.sleep(pause / 1000.0)
                            if endless:
                                self.send_endless(step, pause)
                            elif stall is not None:
                                self.hold(hold)
                        finally:
                            self.log_file_request(rel, status, self.sent, size)
                    return
        self.log_file_request(rel, status, self.sent if self.command != "HEAD" else 0, size)

    def log_file_request(self, rel, status, sent, size):
        fields = [self.command, self.path, rel, str(status), str(sent), str(size)]
        line = "\t".join(f.replace("\t", " ") for f in fields) + "\n"
        with Handler.log_lock:
            with open(self.server.files_log_path, "a", encoding="latin-1") as log:
                log.write(line)


def serve(folder):
    os.makedirs(folder, exist_ok=True)
    log_path = os.path.join(folder, "requests.log")
    open(log_path, "w").close()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.log_path = log_path
    server.files_dir = os.path.join(folder, "files")
    server.files_log_path = os.path.join(folder, "files.log")
    server.request_counts = {}
    shutil.rmtree(server.files_dir, ignore_errors=True)
    os.makedirs(server.files_dir)
    open(server.files_log_path, "w").close()
    with open(os.path.join(folder, "pid"), "w") as f:
        f.write(str(os.getpid()))
    # The port file appears whole (rename), so a reader never sees half of it.
    tmp = os.path.join(folder, "port.tmp")
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, os.path.join(folder, "port"))
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    server.serve_forever()


def start(folder):
    os.makedirs(folder, exist_ok=True)
    stop(folder)
    port_file = os.path.join(folder, "port")
    if os.path.exists(port_file):
        os.remove(port_file)
    # Detached, with no inherited output pipes, so that whoever started us does not wait for it.
    with open(os.path.join(folder, "server.out"), "w") as out:
        subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", folder],
                         stdin=subprocess.DEVNULL, stdout=out, stderr=out, start_new_session=True)
    deadline = time.time() + 15
    while time.time() < deadline:
        if os.path.exists(port_file):
            print("test HTTP server on 127.0.0.1:" + open(port_file).read())
            return 0
        time.sleep(0.05)
    print("test HTTP server did not start", file=sys.stderr)
    return 1


def stop(folder):
    pid_file = os.path.join(folder, "pid")
    if not os.path.exists(pid_file):
        return 0
    try:
        pid = int(open(pid_file).read().strip())
        # Only our own server: a stale pid file may name a process that reused the number.
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            args = f.read().split(b"\0")
        if os.path.abspath(__file__).encode() not in args or b"serve" not in args:
            raise ProcessLookupError
        os.kill(pid, signal.SIGTERM)
        for _ in range(100):
            with open("/proc/%d/stat" % pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    break  # ended; its parent has not reaped it yet
            time.sleep(0.05)
    except (ValueError, OSError, IndexError):
        pass
    os.remove(pid_file)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop", "serve"):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    action, folder = sys.argv[1], os.path.abspath(sys.argv[2])
    if action == "serve":
        serve(folder)
    else:
        sys.exit(start(folder) if action == "start" else stop(folder))
