#!/usr/bin/python3
"""SMTP server for the tests: aiosmtpd on 127.0.0.1 and a free port, delivering into a Maildir.

Usage: smtp_server.py MAILDIR [--tls plain|starttls|implicit] [--cert CERT --key KEY]
                      [--user USER --password PASSWORD] [--refuse ADDRESS ...]
plain offers no STARTTLS; starttls offers it (without requiring it); implicit speaks TLS from
the first byte. With --user the server requires AUTH (PLAIN or LOGIN), also without TLS.
Recipients named by --refuse are refused with 550.
Prints {"port": N} on stdout once listening (or {"error": "..."} and exits when aiosmtpd is
missing). Commands, one JSON object a line: {"cmd": "stop"} closes the listening socket and
every open session (a server gone mid-run) and answers {"ok": true}; "quit" or the end of stdin
ends the program.
"""

import argparse
import asyncio
import json
import mailbox
import os
import ssl
import sys
import threading


def answer(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("maildir")
    parser.add_argument("--tls", default="plain", choices=["plain", "starttls", "implicit"])
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--refuse", action="append", default=[])
    args = parser.parse_args()
    try:
        from aiosmtpd.smtp import SMTP, AuthResult
    except ImportError as error:
        answer({"error": "aiosmtpd saknas: %s" % error})
        return 3
    import logging
    for name in ("mail.log", "aiosmtpd"):
        quiet = logging.getLogger(name)
        quiet.addHandler(logging.NullHandler())
        quiet.propagate = False

    refused = {address.lower() for address in args.refuse}
    box = mailbox.Maildir(args.maildir, create=True)

    class Handler:
        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            if address.lower() in refused:
                return "550 5.1.1 Mailbox unavailable"
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            box.add(envelope.original_content or envelope.content)
            return "250 Message accepted for delivery"

    def authenticator(server, session, envelope, mechanism, auth_data):
        login = getattr(auth_data, "login", None)
        password = getattr(auth_data, "password", None)
        if isinstance(login, bytes):
            login = login.decode("utf-8", "replace")
        if isinstance(password, bytes):
            password = password.decode("utf-8", "replace")
        # handled=False: the server itself answers 535 to a refused login.
        return AuthResult(success=(login == args.user and password == args.password), handled=False)

    context = None
    if args.tls != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    kwargs = {}
    if args.tls == "starttls":
        kwargs["tls_context"] = context
        kwargs["require_starttls"] = False
    if args.user:
        kwargs["authenticator"] = authenticator
        kwargs["auth_required"] = True
        kwargs["auth_require_tls"] = False

    loop = asyncio.new_event_loop()
    sessions = []

    def factory():
        protocol = SMTP(Handler(), hostname="peer.test", ident="test peer", loop=loop, **kwargs)
        sessions.append(protocol)
        return protocol

    server = loop.run_until_complete(
        loop.create_server(factory, host="127.0.0.1", port=0,
                           ssl=context if args.tls == "implicit" else None))
    port = server.sockets[0].getsockname()[1]
    threading.Thread(target=loop.run_forever, daemon=True).start()
    answer({"port": port})

    def stop_serving():
        server.close()
        for protocol in sessions:
            transport = getattr(protocol, "transport", None)
            if transport is not None:
                transport.close()

    for line in sys.stdin:
        line = line.strip()
        if line == "quit":
            break
        try:
            request = json.loads(line)
        except ValueError:
            continue
        command = request.get("cmd")
        if command == "quit":
            break
        if command == "stop":
            done = threading.Event()

            def run():
                stop_serving()
                done.set()
            loop.call_soon_threadsafe(run)
            done.wait(5)
            answer({"ok": True})
        else:
            answer({"error": "unknown command"})
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
