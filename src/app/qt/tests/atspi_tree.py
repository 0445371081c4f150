#!/usr/bin/env python3
"""Prints what a screen reader finds of one program on the AT-SPI bus, as
Orca finds it: the program's windows and, within them, every object's role,
name, description, states and relations to other objects, as JSON.

    atspi_tree.py PID WINDOWS
    atspi_tree.py --focus PID ROLE

The first waits (up to 20 s) until the program with process id PID shows
WINDOWS windows on the bus, then prints them. The second prints "ready" once
it listens, then waits (up to 10 s) for an object of that role of the
program to take the focus, as a screen reader is told of it, and prints the
object's parent (with the object among its children). Nothing is read
through the program itself: only through the registry, over D-Bus.
"""
import json
import sys
import time

import pyatspi
from gi.repository import GLib


def node(accessible):
    relations = {}
    for relation in accessible.getRelationSet():
        kind = relation.getRelationType().value_nick
        relations[kind] = [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return {
        "role": accessible.getRoleName(),
        "name": accessible.name,
        "description": accessible.description,
        "states": sorted(pyatspi.stateToString(s) for s in accessible.getState().getStates()),
        "relations": relations,
        "children": [node(accessible.getChildAtIndex(i)) for i in range(accessible.childCount)],
    }


def showing_windows(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        application = desktop.getChildAtIndex(i)
        if application is None or application.get_process_id() != pid:
            continue
        windows = [application.getChildAtIndex(j) for j in range(application.childCount)]
        return [w for w in windows if w.getState().contains(pyatspi.STATE_SHOWING)]
    return []


def focused(pid, role):
    found = []

    def on_focus(event):
        try:
            source = event.source
            if (event.detail1 == 1 and source.get_process_id() == pid and
                    source.getRoleName() == role):
                found.append(node(source.parent))
                pyatspi.Registry.stop()
        except GLib.GError:  # an object that went while it was read
            pass

    def give_up():
        pyatspi.Registry.stop()
        return False

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    GLib.timeout_add_seconds(10, give_up)
    print("ready", flush=True)
    pyatspi.Registry.start()
    if not found:
        print(f"no {role} of the program {pid} took the focus", file=sys.stderr)
        return 1
    json.dump(found[0], sys.stdout, ensure_ascii=False)
    return 0


def main():
    if sys.argv[1] == "--focus":
        return focused(int(sys.argv[2]), sys.argv[3])
    pid, count = int(sys.argv[1]), int(sys.argv[2])
    deadline = time.monotonic() + 20
    while True:
        try:
            windows = showing_windows(pid)
            if len(windows) >= count:
                json.dump([node(w) for w in windows], sys.stdout, ensure_ascii=False)
                return 0
        except GLib.GError:  # an object that went while it was read: read again
            pass
        if time.monotonic() > deadline:
            print(f"the program {pid} did not show {count} windows on the bus", file=sys.stderr)
            return 1
        time.sleep(0.1)


if __name__ == "__main__":
    sys.exit(main())
