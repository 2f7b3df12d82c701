#!/usr/bin/python3
# An IMAP account as a GNOME user has it, made by the real programs: a Dovecot server on
# 127.0.0.1 with a throwaway configuration and user, messages put there by an IMAP client, and
# Evolution's own mail library (Camel, through its introspection bindings) keeping the account's
# Inbox for offline use, as Evolution does.
#
#   imap-account.py dovecot-conf DIR PORT      writes DIR/dovecot.conf (user ann, password secret)
#   imap-account.py append PORT FLAGS FILE     puts the message in FILE into INBOX with FLAGS
#   imap-account.py fill PORT N                puts N ordinary messages into INBOX, a third read
#   imap-account.py store PORT UID FLAGS       sets the message's flags, as another client would
#   imap-account.py expunge PORT               removes what is marked deleted
#   imap-account.py goa-account CONFIG PORT    adds the server as a GNOME Online Accounts mail
#                                              account (CONFIG/goa-1.0/accounts.conf) and
#                                              prints the UID of the mail account source the
#                                              data server's registry makes for it
#   imap-account.py sync PORT UID CACHE DATA [--headers-only]
#                                              Camel fetches the Inbox into CACHE/UID, and its
#                                              messages too unless --headers-only; prints
#                                              each message's UID, flags and subject as the
#                                              library holds them (JSON)
import grp
import json
import os
import pwd
import sys

USER, PASSWORD = "ann", "secret"


def dovecot_conf(folder, port):
    folder = os.path.abspath(folder)
    for sub in ("run", "mail", "home"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    if os.getuid() == 0:
        # Dovecot runs neither its logins nor a user's mail as root.
        login, mail_uid, mail_gid = "dovenull", 65534, 65534
        for sub in ("mail", "home"):
            os.chown(os.path.join(folder, sub), mail_uid, mail_gid)
    else:
        login, mail_uid, mail_gid = pwd.getpwuid(os.getuid()).pw_name, os.getuid(), os.getgid()
    me = pwd.getpwuid(os.getuid()).pw_name
    with open(os.path.join(folder, "users"), "w") as f:
        f.write("%s:{PLAIN}%s\n" % (USER, PASSWORD))
    conf = f"""base_dir = {folder}/run
state_dir = {folder}/run
log_path = {folder}/dovecot.log
protocols = imap
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain login
first_valid_uid = 0
default_internal_user = {me}
default_internal_group = {grp.getgrgid(os.getgid()).gr_name}
default_login_user = {login}
mail_location = maildir:{folder}/mail/%u
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {folder}/users
}}
userdb {{
  driver = static
  args = uid={mail_uid} gid={mail_gid} home={folder}/home/%u
}}
service imap-login {{
  chroot =
  inet_listener imap {{
    address = 127.0.0.1
    port = {port}
  }}
  inet_listener imaps {{
    port = 0
  }}
}}
service anvil {{
  chroot =
}}
"""
    with open(os.path.join(folder, "dovecot.conf"), "w") as f:
        f.write(conf)


def client(port):
    import imaplib

    m = imaplib.IMAP4("127.0.0.1", int(port))
    m.login(USER, PASSWORD)
    m.select("INBOX")
    return m


def sync(port, uid, cache, data, headers_only):
    import gi

    gi.require_version("Camel", "1.2")
    from gi.repository import Camel

    class Session(Camel.Session):
        def do_get_password(self, service, prompt, item, flags):
            return PASSWORD

        def do_authenticate_sync(self, service, mechanism, cancellable):
            return (
                service.authenticate_sync(mechanism, cancellable)
                == Camel.AuthenticationResult.ACCEPTED
            )

    Camel.init(data, False)
    Camel.provider_init()
    session = Session(user_data_dir=data, user_cache_dir=cache)
    session.set_online(True)
    store = session.add_service(uid, "imapx", Camel.ProviderType.STORE)
    settings = store.ref_settings()
    settings.set_property("host", "127.0.0.1")
    settings.set_property("port", int(port))
    settings.set_property("user", USER)
    settings.set_property("security-method", Camel.NetworkSecurityMethod.NONE)
    settings.set_property("auth-mechanism", "PLAIN")
    settings.set_property("stay-synchronized", not headers_only)
    store.set_password(PASSWORD)
    store.set_online_sync(True, None)
    store.connect_sync(None)
    folder = store.get_folder_sync("INBOX", 0, None)
    folder.refresh_info_sync(None)
    if not headers_only:
        folder.downsync_sync(None, None)
    folder.synchronize_sync(False, None)
    # What the library itself holds of each message, for the reader to be compared with.
    infos = []
    for uid in sorted(folder.get_uids(), key=int):
        info = folder.get_message_info(uid)
        infos.append({"uid": uid, "flags": info.get_flags(), "subject": info.get_subject()})
    store.disconnect_sync(True, None)
    print(json.dumps(infos))


def goa_account(config, port):
    import time

    import gi

    gi.require_version("EDataServer", "1.2")
    from gi.repository import EDataServer

    os.makedirs(os.path.join(config, "goa-1.0"), exist_ok=True)
    with open(os.path.join(config, "goa-1.0", "accounts.conf"), "w") as f:
        f.write(
            f"""[Account account_1700000000_0]
Provider=imap_smtp
Identity={USER}
PresentationIdentity={USER}@example.org
MailEnabled=true
EmailAddress={USER}@example.org
Name=Ann
Enabled=true
ImapHost=127.0.0.1:{port}
ImapUserName={USER}
ImapUseSsl=false
ImapUseTls=false
ImapAcceptSslErrors=false
SmtpHost=127.0.0.1:{port}
SmtpUserName={USER}
SmtpUseAuth=false
SmtpUseSsl=false
SmtpUseTls=false
SmtpAcceptSslErrors=false
"""
        )
    registry = EDataServer.SourceRegistry.new_sync(None)
    for _ in range(100):
        for source in registry.list_sources("Mail Account"):
            parent = registry.ref_source(source.get_parent() or "")
            if parent and parent.has_extension("GNOME Online Accounts"):
                print(source.get_uid())
                return 0
        time.sleep(0.2)
        # The registry's signals come through the default context.
        from gi.repository import GLib

        while GLib.MainContext.default().iteration(False):
            pass
    print("no GNOME Online Accounts mail account appeared", file=sys.stderr)
    return 1


def main(args):
    command = args[0]
    if command == "dovecot-conf":
        dovecot_conf(args[1], args[2])
    elif command == "append":
        with open(args[3], "rb") as f:
            message = f.read()
        m = client(args[1])
        status, _ = m.append("INBOX", args[2], None, message)
        m.logout()
        return 0 if status == "OK" else 1
    elif command == "fill":
        m = client(args[1])
        line = b"A line of the message's text that makes it a realistic size.\r\n"
        for i in range(1, int(args[2]) + 1):
            n = b"%d" % i
            message = (
                b"From: Sender " + n + b" <s" + n + b"@example.org>\r\nTo: ann@example.org\r\n"
                b"Subject: Message " + n + b"\r\nDate: Mon, 5 Jan 2026 10:00:00 +0100\r\n"
                b"Message-ID: <m" + n + b"@example.org>\r\n\r\n" + line * 60
            )
            status, _ = m.append("INBOX", "(\\Seen)" if i % 3 == 0 else "()", None, message)
            if status != "OK":
                return 1
        m.logout()
    elif command == "store":
        m = client(args[1])
        status, _ = m.uid("STORE", args[2], "FLAGS", args[3])
        m.logout()
        return 0 if status == "OK" else 1
    elif command == "expunge":
        m = client(args[1])
        m.expunge()
        m.logout()
    elif command == "goa-account":
        return goa_account(args[1], args[2])
    elif command == "sync":
        sync(args[1], args[2], args[3], args[4], "--headers-only" in args)
    else:
        print("unknown command " + command, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
