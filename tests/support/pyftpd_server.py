#!/usr/bin/python3
"""A pyftpdlib server for the test suite.

Usage: pyftpd_server.py PORT ROOT USER PASSWORD
Serves ROOT as "/" for one user with full rights on 127.0.0.1:PORT (0 picks a free port), then
prints one line "READY <port>" on stdout and serves until terminated.
"""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    port, root, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.banner = "pyftpdlib test server ready."
    server = FTPServer(("127.0.0.1", port), handler)
    print("READY %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
