#!/usr/bin/python3
# A Secret Service on the session bus whose prompts wait as a person at their
# desktop's keyring dialog does. They complete when this process gets SIGUSR1
# (the person answered), are dismissed at SIGUSR2 (the person cancelled), and
# never end otherwise. Enough of the Secret Service for
# libsecret's store, search, load and removal of secrets, over the "plain"
# session algorithm. Tests only.
#
#   FakeSecretService.py READY_FILE [SERVICE/ACCOUNT[=HEX] ...]
# Without SERVICE/ACCOUNT items its store has no login keyring yet: the first
# store into the default keyring asks to make one. With them, the login
# keyring holds them (our schema's items of those services and accounts) and
# is locked: their secrets cannot be read nor the items removed until an
# unlock, which asks. A SERVICE/ACCOUNT=HEX item is kept in another keyring,
# not the default one and never locked, with the secret HEX: it reads at
# once, whatever the login keyring's state.
# It writes READY_FILE once it owns org.freedesktop.secrets; each line it
# prints on standard output says what it was asked ("prompt waiting", "prompt
# completed", "stored an item", "removed an item").

import signal
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

BUS_NAME = "org.freedesktop.secrets"
ROOT = "/org/freedesktop/secrets"
SERVICE = "org.freedesktop.Secret.Service"
COLLECTION = "org.freedesktop.Secret.Collection"
ITEM = "org.freedesktop.Secret.Item"
PROMPT = "org.freedesktop.Secret.Prompt"
SESSION = "org.freedesktop.Secret.Session"
PROPERTIES = "org.freedesktop.DBus.Properties"
DEFAULT_ALIAS = ROOT + "/aliases/default"


class NoSuchObject(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.Secret.Error.NoSuchObject"


class IsLocked(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.Secret.Error.IsLocked"


def say(text):
    print(text, flush=True)


class Exported(dbus.service.Object):
    """An object with read-only properties on one interface."""

    interface = ""

    def properties(self):
        return {}

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface and interface != self.interface:
            return dbus.Dictionary({}, signature="sv")
        return dbus.Dictionary(self.properties(), signature="sv")

    @dbus.service.method(PROPERTIES, in_signature="ssv")
    def Set(self, interface, name, value):
        pass


class Item(Exported):
    interface = ITEM

    def __init__(self, bus, path, attributes, label, secret, collection):
        super().__init__(bus, path)
        self.path = path
        self.collection = collection
        self.attributes = dict(attributes)
        self.label = label
        self.secret = bytes(secret)
        self.created = int(time.time())

    def locked(self):
        return self.collection.locked()

    def properties(self):
        return {
            "Locked": dbus.Boolean(self.locked()),
            "Attributes": dbus.Dictionary(self.attributes, signature="ss"),
            "Label": dbus.String(self.label),
            "Type": dbus.String(self.attributes.get("xdg:schema", "")),
            "Created": dbus.UInt64(self.created),
            "Modified": dbus.UInt64(self.created),
        }

    def encoded(self, session):
        return dbus.Struct((dbus.ObjectPath(session), dbus.ByteArray(b""), dbus.ByteArray(self.secret),
                            dbus.String("application/octet-stream")), signature="oayays")

    @dbus.service.method(ITEM, in_signature="o", out_signature="(oayays)")
    def GetSecret(self, session):
        if self.locked():
            raise IsLocked("the login keyring is locked")
        return self.encoded(session)

    @dbus.service.method(ITEM, in_signature="(oayays)")
    def SetSecret(self, secret):
        self.secret = bytes(secret[2])

    @dbus.service.method(ITEM, in_signature="", out_signature="o")
    def Delete(self):
        if self.locked():
            raise IsLocked("the login keyring is locked")
        store.remove(self)
        return dbus.ObjectPath("/")


class Collection(Exported):
    interface = COLLECTION

    def __init__(self, bus, path, label, lockable):
        super().__init__(bus, path)
        self.path = path
        self.label = label
        self.lockable = lockable  # the login keyring locks; the other one never does
        self.items = []

    def locked(self):
        return self.lockable and store.locked

    def properties(self):
        return {
            "Items": dbus.Array([dbus.ObjectPath(i.path) for i in self.items], signature="o"),
            "Label": dbus.String(self.label),
            "Locked": dbus.Boolean(self.locked()),
            "Created": dbus.UInt64(0),
            "Modified": dbus.UInt64(0),
        }

    @dbus.service.method(COLLECTION, in_signature="a{sv}(oayays)b", out_signature="oo")
    def CreateItem(self, properties, secret, replace):
        attributes = properties.get(ITEM + ".Attributes", {})
        label = properties.get(ITEM + ".Label", "")
        if replace:
            for item in list(self.items):
                if item.attributes == dict(attributes):
                    item.secret = bytes(secret[2])
                    return dbus.ObjectPath(item.path), dbus.ObjectPath("/")
        store.count += 1
        item = Item(self._connection, "%s/i%d" % (self.path, store.count), attributes, label, secret[2], self)
        self.items.append(item)
        say("stored an item")
        return dbus.ObjectPath(item.path), dbus.ObjectPath("/")

    @dbus.service.method(COLLECTION, in_signature="a{ss}", out_signature="ao")
    def SearchItems(self, attributes):
        return dbus.Array([dbus.ObjectPath(i.path) for i in store.matching(attributes)], signature="o")

    @dbus.service.method(COLLECTION, in_signature="", out_signature="o")
    def Delete(self):
        return dbus.ObjectPath("/")


class DefaultAlias(Exported):
    """The default alias before and after the login keyring exists."""

    interface = COLLECTION

    def properties(self):
        if not store.login:
            raise NoSuchObject("no default keyring")
        return store.login.properties()

    @dbus.service.method(COLLECTION, in_signature="a{sv}(oayays)b", out_signature="oo")
    def CreateItem(self, properties, secret, replace):
        if not store.login:
            raise NoSuchObject("no default keyring")
        return store.login.CreateItem(properties, secret, replace)

    @dbus.service.method(COLLECTION, in_signature="a{ss}", out_signature="ao")
    def SearchItems(self, attributes):
        return dbus.Array([dbus.ObjectPath(i.path) for i in store.matching(attributes)], signature="o")


class Prompt(Exported):
    interface = PROMPT

    def __init__(self, bus, path, answered, nothing):
        super().__init__(bus, path)
        self.path = path
        self.shown = False
        self.answered = answered  # what the person's answer does; gives the prompt's result
        self.nothing = nothing  # the result of a dismissed prompt, of the same type

    @dbus.service.method(PROMPT, in_signature="s")
    def Prompt(self, window):
        self.shown = True
        say("prompt waiting")

    @dbus.service.method(PROMPT, in_signature="")
    def Dismiss(self):
        self.Completed(True, self.nothing)

    @dbus.service.signal(PROMPT, signature="bv")
    def Completed(self, dismissed, result):
        pass

    def answer(self):
        result = self.answered()
        say("prompt completed")
        self.Completed(False, result)


class Service(Exported):
    interface = SERVICE

    def __init__(self, bus):
        super().__init__(bus, ROOT)
        self.bus = bus
        self.login = None
        self.kept = None
        self.locked = False
        self.count = 0
        self.prompts = []
        self.alias = DefaultAlias(bus, DEFAULT_ALIAS)

    def hold(self, items):
        """Our schema's items: SERVICE/ACCOUNT in a locked login keyring,
        SERVICE/ACCOUNT=HEX in another keyring that is never locked."""
        for entry in items:
            name, _, secret = entry.partition("=")
            service, account = name.split("/", 1)
            if secret:
                if not self.kept:
                    self.kept = Collection(self.bus, ROOT + "/collection/kept", "Kept", False)
                collection, value = self.kept, bytes.fromhex(secret)
            else:
                self.makeLogin()
                self.locked = True
                collection, value = self.login, b"kept"
            self.count += 1
            attributes = {"xdg:schema": "app.tarnwick.Keychain", "service": service, "account": account}
            item = Item(self.bus, "%s/i%d" % (collection.path, self.count), attributes, name, value, collection)
            collection.items.append(item)

    def unlock(self):
        self.locked = False

    def ask(self, answered, nothing):
        self.count += 1
        prompt = Prompt(self.bus, ROOT + "/prompt/p%d" % self.count, answered, nothing)
        self.prompts.append(prompt)
        return dbus.ObjectPath(prompt.path)

    def properties(self):
        collections = [dbus.ObjectPath(c.path) for c in (self.login, self.kept) if c]
        return {"Collections": dbus.Array(collections, signature="o")}

    def makeLogin(self):
        if not self.login:
            self.login = Collection(self.bus, ROOT + "/collection/login", "Login", True)

    def items(self):
        return [i for c in (self.login, self.kept) if c for i in c.items]

    def remove(self, item):
        if item in item.collection.items:
            item.collection.items.remove(item)
        item.remove_from_connection()
        say("removed an item")

    def matching(self, attributes):
        wanted = dict(attributes)
        return [i for i in self.items() if all(i.attributes.get(k) == v for k, v in wanted.items())]

    def answerPrompts(self):
        for prompt in self.prompts:
            prompt.answer()
        self.prompts = []

    def dismissPrompts(self):
        for prompt in self.prompts:
            say("prompt dismissed")
            prompt.Dismiss()
        self.prompts = []

    @dbus.service.method(SERVICE, in_signature="sv", out_signature="vo")
    def OpenSession(self, algorithm, value):
        if algorithm != "plain":
            raise dbus.DBusException("only plain", name="org.freedesktop.DBus.Error.NotSupported")
        self.count += 1
        path = ROOT + "/session/s%d" % self.count
        Session(self.bus, path)
        return dbus.String("", variant_level=1), dbus.ObjectPath(path)

    @dbus.service.method(SERVICE, in_signature="a{sv}s", out_signature="oo")
    def CreateCollection(self, properties, alias):
        say("asked to make the login keyring")

        def made():
            self.makeLogin()
            return dbus.ObjectPath(self.login.path, variant_level=1)

        return dbus.ObjectPath("/"), self.ask(made, dbus.ObjectPath("/", variant_level=1))

    @dbus.service.method(SERVICE, in_signature="a{ss}", out_signature="aoao")
    def SearchItems(self, attributes):
        found = self.matching(attributes)
        unlocked = [dbus.ObjectPath(i.path) for i in found if not i.locked()]
        locked = [dbus.ObjectPath(i.path) for i in found if i.locked()]
        return dbus.Array(unlocked, signature="o"), dbus.Array(locked, signature="o")

    @dbus.service.method(SERVICE, in_signature="ao", out_signature="aoo")
    def Unlock(self, objects):
        if not self.locked:
            return dbus.Array(objects, signature="o"), dbus.ObjectPath("/")

        def unlocked():
            self.unlock()
            return dbus.Array(objects, signature="o", variant_level=1)

        return dbus.Array([], signature="o"), self.ask(unlocked, dbus.Array([], signature="o", variant_level=1))

    @dbus.service.method(SERVICE, in_signature="ao", out_signature="aoo")
    def Lock(self, objects):
        return dbus.Array([], signature="o"), dbus.ObjectPath("/")

    @dbus.service.method(SERVICE, in_signature="aoo", out_signature="a{o(oayays)}")
    def GetSecrets(self, items, session):
        found = {}
        for item in self.items():
            if item.path in items and not item.locked():
                found[dbus.ObjectPath(item.path)] = item.encoded(session)
        return dbus.Dictionary(found, signature="o(oayays)")

    @dbus.service.method(SERVICE, in_signature="s", out_signature="o")
    def ReadAlias(self, name):
        if name == "default" and self.login:
            return dbus.ObjectPath(self.login.path)
        return dbus.ObjectPath("/")

    @dbus.service.method(SERVICE, in_signature="so")
    def SetAlias(self, name, collection):
        pass


class Session(dbus.service.Object):
    @dbus.service.method(SESSION, in_signature="")
    def Close(self):
        self.remove_from_connection()


if __name__ == "__main__":
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    store = Service(bus)
    store.hold(sys.argv[2:])
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, lambda: (store.answerPrompts(), True)[1])
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, lambda: (store.dismissPrompts(), True)[1])
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: (loop.quit(), False)[1])
    with open(sys.argv[1], "w") as ready:
        ready.write("ready\n")
    loop.run()
