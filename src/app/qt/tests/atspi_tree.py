#!/usr/bin/env python3
"""Prints what a screen reader finds of one program on the AT-SPI bus, as
Orca finds it: the program's windows and, within them, every object's role,
name, description, states and relations to other objects, as JSON.

    atspi_tree.py PID WINDOWS

waits (up to 20 s) until the program with process id PID shows WINDOWS
windows on the bus, then prints them. Nothing is read through the program
itself: only through the registry, over D-Bus.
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


def main():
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
