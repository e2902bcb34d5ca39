#!/usr/bin/env python3
"""Reads a program's windows through the accessibility bus, as a screen reader does.

read_accessibility.py PID          prints what the program shows, as one JSON object:
                                   {"titles": [...], "headings": [...], "links": [...],
                                    "buttons": [...], "unnamed": [...]}
read_accessibility.py PID NAME     first activates the link named NAME, as a screen reader's
                                   user does, then prints as above.

It finds the application by its process id on the accessibility bus, then walks its tree,
following the web view into the page, which WebKit serves from another process.
"""
import json
import sys
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# Only the JSON goes to the output, which the test reads whole.
warnings.simplefilter("ignore")

MAX_NODES = 20000
MAX_DEPTH = 80


def application(pid):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except GLib.Error:
            continue
    return None


def walk(app):
    """Yields (role name, name, node) for every node under app, depth first."""
    stack = [(app, 0)]
    seen = 0
    while stack and seen < MAX_NODES:
        node, depth = stack.pop()
        seen += 1
        try:
            role = node.get_role_name()
            name = (node.get_name() or "").strip()
            count = node.get_child_count() if depth < MAX_DEPTH else 0
        except GLib.Error:
            continue
        yield role, name, node
        children = []
        for index in range(count):
            try:
                child = node.get_child_at_index(index)
            except GLib.Error:
                child = None
            if child is not None:
                children.append((child, depth + 1))
        stack.extend(reversed(children))


def summary(app):
    found = {"titles": [], "headings": [], "links": [], "buttons": [], "unnamed": []}
    for role, name, _ in walk(app):
        kind = {"frame": "titles", "heading": "headings", "link": "links", "push button": "buttons",
                "button": "buttons"}.get(role)
        if kind is None:
            continue
        if name:
            found[kind].append(" ".join(name.split()))
        elif kind in ("links", "buttons"):
            found["unnamed"].append(role)
    return found


def activate(app, wanted):
    for role, name, node in walk(app):
        if role == "link" and " ".join(name.split()) == wanted:
            for index in range(node.get_n_actions()):
                if node.get_action_name(index) in ("jump", "click", "press", "activate"):
                    return node.do_action(index)
            return node.get_n_actions() > 0 and node.do_action(0)
    return False


def main():
    Atspi.set_timeout(2000, 10000)
    app = application(int(sys.argv[1]))
    if app is None:
        print(json.dumps({"error": "no application with that process id"}))
        return 2
    if len(sys.argv) > 2 and not activate(app, sys.argv[2]):
        print(json.dumps({"error": "no link named " + sys.argv[2]}))
        return 3
    print(json.dumps(summary(app)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
