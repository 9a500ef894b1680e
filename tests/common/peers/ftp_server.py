#!/usr/bin/python3
"""FTP server for the tests: pyftpdlib on 127.0.0.1 with one user.

Usage: ftp_server.py ROOT USER PASSWORD
Prints {"port": N} on stdout once listening (or {"error": "..."} and exits when pyftpdlib is
missing). Stops when stdin closes or a "quit" line arrives, so it never outlives the test program.
"""

import json
import os
import sys
import threading


def answer(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def main():
    if len(sys.argv) != 4:
        answer({"error": "usage: ftp_server.py ROOT USER PASSWORD"})
        return 2
    root, user, password = sys.argv[1:4]
    try:
        from pyftpdlib.authorizers import DummyAuthorizer
        from pyftpdlib.handlers import FTPHandler
        from pyftpdlib.servers import FTPServer
    except ImportError as error:
        answer({"error": "pyftpdlib saknas: %s" % error})
        return 3
    import logging
    quiet = logging.getLogger("pyftpdlib")
    quiet.addHandler(logging.NullHandler())
    quiet.propagate = False

    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.banner = "test peer ready"
    handler.auth_failed_timeout = 0.1  # a refused login answers at once
    server = FTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, kwargs={"timeout": 0.2}, daemon=True).start()
    answer({"port": server.address[1]})
    for line in sys.stdin:
        if line.strip() == "quit":
            break
    os._exit(0)  # the serving thread may sit in select(); no need to wait for it


if __name__ == "__main__":
    sys.exit(main())
