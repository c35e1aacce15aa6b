#!/usr/bin/python3
"""A private SMTP server for the delivery tests, on Debian's aiosmtpd.

    smtp_peer.py DIR PORT

Listens on 127.0.0.1:PORT.  Each accepted message is stored as DIR/mail/N.eml
(the data as received) with DIR/mail/N.json (sender, recipients).  Each
connection's greeting adds a line to DIR/connections.  What it answers to a
recipient is read from DIR/rules.json at each RCPT (so a test can change it
between runs), keyed by the recipient's local part:
    "451 4.2.0 ..." or "550 5.1.1 ..."  that reply to RCPT
    "data:452 4.3.1 ..."                that reply after the data (all recipients)
    "die"                               the process ends abruptly during the data
Anything else is accepted.
"""
import asyncio
import json
import os
import sys

from aiosmtpd.smtp import SMTP


def rules(directory):
    try:
        with open(os.path.join(directory, "rules.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


class Handler:
    def __init__(self, directory):
        self.dir = directory
        self.count = len([n for n in os.listdir(self.mail()) if n.endswith(".json")]) \
            if os.path.isdir(self.mail()) else 0
        os.makedirs(self.mail(), exist_ok=True)

    def mail(self):
        return os.path.join(self.dir, "mail")

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        with open(os.path.join(self.dir, "connections"), "a") as f:
            f.write(hostname + "\n")
        session.host_name = hostname
        return responses

    async def handle_RCPT(self, server, session, envelope, address, options):
        rule = rules(self.dir).get(address.split("@")[0], "")
        if rule[:1].isdigit():
            return rule
        envelope.rcpt_tos.append(address)
        return "250 2.1.5 OK"

    async def handle_DATA(self, server, session, envelope):
        r = rules(self.dir)
        said = [r.get(a.split("@")[0], "") for a in envelope.rcpt_tos]
        if "die" in said:
            os._exit(3)
        for rule in said:
            if rule.startswith("data:"):
                return rule[5:]
        self.count += 1
        base = os.path.join(self.mail(), "%d" % self.count)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".json", "w") as f:
            json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos}, f)
        return "250 2.0.0 queued as %d" % self.count


async def main(directory, port):
    handler = Handler(directory)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: SMTP(handler, hostname="peer.test", decode_data=False), "127.0.0.1", port)
    with open(os.path.join(directory, "ready"), "w") as f:
        f.write("%d\n" % os.getpid())
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1], int(sys.argv[2])))
