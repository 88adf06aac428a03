"""Reports the AT-SPI tree as a screen reader sees it, for tests/e2e/screen_reader.test.mjs.

Listens for focus events on the accessibility bus; for each, prints one JSON line: the focused
object and its ancestors up to the application, each as [role, name]. Given --down, first prints
the tree below the application named by that argument (as far as it goes), as a JSON object
{"down": [[depth, role, name], ...]}. Prints "ready" once the listener stands. Runs until killed.
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def described(node):
    try:
        return [node.get_role_name(), node.get_name()]
    except GLib.Error:
        return ["dead", ""]


def ancestors(node):
    chain = []
    for _ in range(64):
        if node is None:
            break
        chain.append(described(node))
        if node.get_role() == Atspi.Role.APPLICATION:
            break
        try:
            node = node.get_parent()
        except GLib.Error:
            break
    return chain


def below(node, depth, out):
    out.append([depth] + described(node))
    if depth >= 12 or len(out) > 400:
        return
    try:
        count = node.get_child_count()
    except GLib.Error:
        return
    for index in range(count):
        child = node.get_child_at_index(index)
        if child is not None:
            below(child, depth + 1, out)


def on_focus(event):
    if event.detail1 != 1:
        return
    print(json.dumps({"focus": ancestors(event.source)}), flush=True)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--down":
        desktop = Atspi.get_desktop(0)
        tree = []
        for index in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(index)
            if app is not None and app.get_name() == sys.argv[2]:
                below(app, 0, tree)
        print(json.dumps({"down": tree}), flush=True)
    listener = Atspi.EventListener.new(on_focus)
    listener.register("object:state-changed:focused")
    print("ready", flush=True)
    Atspi.event_main()


main()
