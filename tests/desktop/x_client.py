#!/usr/bin/python3
"""What a window manager asks of a program's window on the X server, for tests.

  x_client.py close WINDOW            asks the window to close (WM_DELETE_WINDOW)
  x_client.py ping WINDOW             pings it (_NET_WM_PING) every 100 ms until
                                      its standard input ends; prints the
                                      slowest answer and exits 1 when one took
                                      1 s or more, or never came

WINDOW is an X window id, decimal or 0x-hexadecimal. Uses python3-xlib.
"""
import select
import sys
import time

from Xlib import X, display
from Xlib.protocol import event

BUDGET = 1.0  # seconds, the longest a desktop lets a window keep a ping


def client_message(d, window, first, *rest):
    data = [first, *rest] + [0] * (5 - 1 - len(rest))
    message = event.ClientMessage(window=window, client_type=d.intern_atom("WM_PROTOCOLS"),
                                  data=(32, data))
    window.send_event(message, event_mask=X.NoEventMask)
    d.flush()


def close(d, window):
    client_message(d, window, d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime)
    d.sync()
    return 0


def ping(d, window):
    root = d.screen().root
    # Answers come to the root window, for whoever selects either.
    root.change_attributes(event_mask=X.StructureNotifyMask | X.SubstructureNotifyMask)
    protocols = d.intern_atom("WM_PROTOCOLS")
    net_wm_ping = d.intern_atom("_NET_WM_PING")
    sent = {}  # stamp -> time sent
    slowest = 0.0
    stamp = 0
    end = None  # once the standard input has ended
    next_ping = time.monotonic()
    while True:
        now = time.monotonic()
        if now >= next_ping and end is None:
            stamp += 1
            sent[stamp] = now
            client_message(d, window, net_wm_ping, stamp, window.id)
            next_ping = now + 0.1
        for stamp_sent, at in sent.items():
            slowest = max(slowest, now - at)
        if slowest >= BUDGET or (end is not None and not sent):
            break
        readable, _, _ = select.select([d] + ([sys.stdin] if end is None else []), [], [], 0.02)
        if sys.stdin in readable and not sys.stdin.buffer.read1(4096):
            end = now
        while d.pending_events():
            e = d.next_event()
            if (e.type == X.ClientMessage and e.client_type == protocols and
                    e.data[1][0] == net_wm_ping):
                answered = e.data[1][1]
                if answered in sent:
                    slowest = max(slowest, time.monotonic() - sent.pop(answered))
    print("pings: %d, slowest answer %.3f s, %d unanswered" % (stamp, slowest, len(sent)))
    return 0 if slowest < BUDGET and not sent else 1


def main(argv):
    if len(argv) < 3 or argv[1] not in ("close", "ping"):
        sys.stderr.write(__doc__)
        return 2
    d = display.Display()
    window = d.create_resource_object("window", int(argv[2], 0))
    if argv[1] == "close":
        return close(d, window)
    return ping(d, window)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
