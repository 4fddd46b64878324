#!/usr/bin/env python3
"""A scripted TDS 7.4 server on loopback, for the SQL Server client's tests.

    tds_peer.py SCENARIO.json

The scenario is a JSON object:
    "port_file": where the listening port is written once the socket accepts
    "log":       a file that receives one JSON line per request: {"kind": "login"|"batch"|"attention", ...}
    "tls":       optional {"cert": PEM, "key": PEM}: the peer then offers encryption in PRELOGIN
    "encryption": optional PRELOGIN answer when there is no "tls": 0 off, 2 not supported (default)
    "silent":    never answer anything (a listener that hangs)
    "login":     optional {"error": {...}} to refuse the login with that message, or {"errors": [...]} with several
    "spid":      the session id (default 53; the second session gets spid + 1, and so on)
    "spid_drift": a session answers its id only once, then another, as after a restart
    "login_delay": {"after": n, "seconds": s}: the sessions after the first n answer their login s seconds late
    "rules":     a list of {"match": regex, "reply": [item, ...], "times": n}; the first rule whose regex
                 matches the whole batch text (search, DOTALL) answers it. "times" limits how often it applies.

An item of a reply is one of:
    {"columns": [{"name", "type", ...}], "rows": [[...], ...]}   a result set, then a DONE with a count
    {"info": {"number", "text", "class", "state"}}               an INFO token
    {"error": {"number", "text", "class", "state"}}              an ERROR token
    {"done": {"count": n}} or {"done": {}}                       a DONE of a statement
    {"cut": true}                                                closes the socket at this point
    {"stall": true}                                              stops answering this session
    {"sleep": seconds}                                           waits before the rest of the reply

The column types and their values: int1 int2 int4 int8 bit (ints, null), float4 float8, decimal with
"precision"/"scale" (values as decimal text), money, datetime (text "YYYY-MM-DD hh:mm:ss.mmm"), date,
time/datetime2/datetimeoffset with "scale" (ISO text), varchar/char/nvarchar/nchar with "size" ("max" for
several chunks), varbinary/binary (hex text), guid (text), xml, variant with a "base" of int4/int8/int2/
int1/datetime/nvarchar/decimal per value given as [base, value].
The last item of every reply is followed by a final DONE.
"""
import datetime
import decimal
import json
import re
import socket
import ssl
import struct
import sys
import threading
import time
import uuid

decimal.DefaultContext.prec = 80  # threads start from this context

PKT_BATCH, PKT_RPC, PKT_REPLY, PKT_ATTENTION, PKT_LOGIN7, PKT_PRELOGIN = 0x01, 0x03, 0x04, 0x06, 0x10, 0x12
PACKET_SIZE = 4096
COLLATION = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])  # Latin1_General, code page 1252

DONE_MORE, DONE_ERROR, DONE_COUNT, DONE_ATTN = 0x01, 0x02, 0x10, 0x20


def b_varchar(text):
    data = text.encode("utf-16-le")
    return bytes([len(data) // 2]) + data


def us_varchar(text):
    data = text.encode("utf-16-le")
    return struct.pack("<H", len(data) // 2) + data


class Wire:
    """TDS packets over a socket, with TLS switched in after the handshake."""

    def __init__(self, sock):
        self.sock = sock
        self.tls = None
        self.incoming = ssl.MemoryBIO()
        self.outgoing = ssl.MemoryBIO()
        self.buffer = b""

    def _raw_recv(self, n):
        data = self.sock.recv(n)
        if not data:
            raise EOFError()
        return data

    def _recv_exact(self, n):
        while len(self.buffer) < n:
            if self.tls:
                try:
                    self.buffer += self.tls.read(65536)
                    continue
                except ssl.SSLWantReadError:
                    self.incoming.write(self._raw_recv(65536))
                    continue
            self.buffer += self._raw_recv(65536)
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def read_message(self):
        kind, payload = None, b""
        while True:
            header = self._recv_exact(8)
            kind, status, length = header[0], header[1], struct.unpack(">H", header[2:4])[0]
            payload += self._recv_exact(length - 8)
            if status & 0x01:
                return kind, payload

    def _send_raw(self, data):
        if self.tls:
            self.tls.write(data)
            self.sock.sendall(self.outgoing.read())
        else:
            self.sock.sendall(data)

    def send_message(self, kind, payload, spid=0):
        chunk = PACKET_SIZE - 8
        pieces = [payload[i:i + chunk] for i in range(0, len(payload), chunk)] or [b""]
        out = b""
        for number, piece in enumerate(pieces):
            status = 0x01 if number == len(pieces) - 1 else 0x00
            out += struct.pack(">BBHHBB", kind, status, len(piece) + 8, spid, (number + 1) % 256, 0) + piece
        self._send_raw(out)

    def handshake(self, context):
        """TLS records travel inside PRELOGIN packets until the handshake is done."""
        self.tls = None
        obj = context.wrap_bio(self.incoming, self.outgoing, server_side=True)
        while True:
            try:
                obj.do_handshake()
                break
            except ssl.SSLWantReadError:
                pending = self.outgoing.read()
                if pending:
                    self.send_message(PKT_PRELOGIN, pending)
                kind, payload = self.read_message()
                self.incoming.write(payload)
        # The server's last flight still travels in a PRELOGIN packet; after it, TLS records go bare, also those
        # that were read ahead.
        pending = self.outgoing.read()
        if pending:
            self.send_message(PKT_PRELOGIN, pending)
        self.incoming.write(self.buffer)
        self.buffer = b""
        self.tls = obj


def days_since_0001(day):
    return (day - datetime.date(1, 1, 1)).days


def encode_time(text, scale):
    time = datetime.time.fromisoformat(text)
    seconds = decimal.Decimal(time.hour * 3600 + time.minute * 60 + time.second) + decimal.Decimal(time.microsecond) / 1000000
    units = int(seconds * (10 ** scale))
    size = 3 if scale <= 2 else 4 if scale <= 4 else 5
    return units.to_bytes(size, "little")


class Column:
    def __init__(self, desc):
        self.desc = desc
        self.name = desc.get("name", "")
        self.type = desc["type"]
        self.size = desc.get("size", 4000)

    def type_info(self):
        t, s = self.type, self.desc
        fixed_n = {"int1": (0x26, 1), "int2": (0x26, 2), "int4": (0x26, 4), "int8": (0x26, 8),
                   "bit": (0x68, 1), "float4": (0x6D, 4), "float8": (0x6D, 8), "money": (0x6E, 8),
                   "datetime": (0x6F, 8), "guid": (0x24, 16)}
        if t in fixed_n:
            code, size = fixed_n[t]
            return bytes([code, size])
        if t == "decimal":
            return bytes([0x6A, 17, s.get("precision", 18), s.get("scale", 0)])
        if t == "date":
            return bytes([0x28])
        if t in ("time", "datetime2", "datetimeoffset"):
            return bytes([{"time": 0x29, "datetime2": 0x2A, "datetimeoffset": 0x2B}[t], s.get("scale", 7)])
        if t in ("varchar", "char", "nvarchar", "nchar"):
            code = {"varchar": 0xA7, "char": 0xAF, "nvarchar": 0xE7, "nchar": 0xEF}[t]
            size = 0xFFFF if self.size == "max" else self.size * (2 if t.startswith("n") else 1)
            return bytes([code]) + struct.pack("<H", size) + COLLATION
        if t in ("varbinary", "binary"):
            code = 0xA5 if t == "varbinary" else 0xAD
            return bytes([code]) + struct.pack("<H", 0xFFFF if self.size == "max" else self.size)
        if t == "xml":
            return bytes([0xF1, 0])
        if t == "variant":
            return bytes([0x62]) + struct.pack("<I", 8009)
        raise ValueError("unknown type " + t)

    def metadata(self):
        return struct.pack("<IH", 0, 0x0009) + self.type_info() + b_varchar(self.name)

    def is_plp(self):
        return self.type == "xml" or (self.size == "max" and self.type in ("varchar", "nvarchar", "varbinary"))

    def value(self, v):
        t, s = self.type, self.desc
        if self.is_plp():
            if v is None:
                return b"\xff" * 8
            data = self.text_bytes(v)
            out = struct.pack("<Q", len(data))
            chunk = s.get("chunk", 1000)
            for i in range(0, len(data), chunk):
                out += struct.pack("<I", len(data[i:i + chunk])) + data[i:i + chunk]
            return out + struct.pack("<I", 0)
        if t in ("varchar", "char", "nvarchar", "nchar", "varbinary", "binary"):
            if v is None:
                return b"\xff\xff"
            data = self.text_bytes(v)
            return struct.pack("<H", len(data)) + data
        if t == "variant":
            if v is None:
                return struct.pack("<I", 0)
            body = variant_body(v[0], v[1])
            return struct.pack("<I", len(body)) + body
        if v is None:
            return b"\x00"
        body = scalar(t, v, s)
        return bytes([len(body)]) + body

    def text_bytes(self, v):
        if self.type in ("varbinary", "binary"):
            return bytes.fromhex(v)
        if self.type in ("varchar", "char"):
            return v.encode("cp1252")
        return v.encode("utf-16-le")


def scalar(t, v, s):
    if t in ("int1", "int2", "int4", "int8"):
        size = {"int1": 1, "int2": 2, "int4": 4, "int8": 8}[t]
        return int(v).to_bytes(size, "little", signed=(t != "int1"))
    if t == "bit":
        return bytes([1 if v else 0])
    if t == "float4":
        return struct.pack("<f", float(v))
    if t == "float8":
        return struct.pack("<d", float(v))
    if t == "money":
        units = int(decimal.Decimal(v) * 10000)
        return struct.pack("<iI", units >> 32, units & 0xFFFFFFFF)
    if t == "decimal":
        scaled = int(decimal.Decimal(v).scaleb(s.get("scale", 0)))
        return bytes([0 if scaled < 0 else 1]) + abs(scaled).to_bytes(16, "little")
    if t == "datetime":
        moment = datetime.datetime.fromisoformat(v)
        days = (moment.date() - datetime.date(1900, 1, 1)).days
        ms = ((moment.hour * 60 + moment.minute) * 60 + moment.second) * 1000 + moment.microsecond // 1000
        return struct.pack("<iI", days, round(ms * 300 / 1000))
    if t == "date":
        return days_since_0001(datetime.date.fromisoformat(v)).to_bytes(3, "little")
    if t == "time":
        return encode_time(v, s.get("scale", 7))
    if t == "datetime2":
        day, _, time = v.partition(" ")
        return encode_time(time, s.get("scale", 7)) + days_since_0001(datetime.date.fromisoformat(day)).to_bytes(3, "little")
    if t == "datetimeoffset":
        moment = datetime.datetime.fromisoformat(v)
        offset = int(moment.utcoffset().total_seconds() // 60)
        utc = (moment - moment.utcoffset()).replace(tzinfo=None)
        return (encode_time(utc.time().isoformat(), s.get("scale", 7)) + days_since_0001(utc.date()).to_bytes(3, "little")
                + struct.pack("<h", offset))
    if t == "guid":
        return uuid.UUID(v).bytes_le
    raise ValueError("unknown type " + t)


def variant_body(base, v):
    codes = {"int1": 0x30, "int2": 0x34, "int4": 0x38, "int8": 0x7F, "datetime": 0x3D, "float8": 0x3E}
    if base in codes:
        data = scalar(base, v, {})
        return bytes([codes[base], 0]) + data
    if base == "nvarchar":
        data = v.encode("utf-16-le")
        return bytes([0xE7, 7]) + struct.pack("<H", 8000) + COLLATION + data
    if base == "decimal":
        text = decimal.Decimal(v)
        scale = max(0, -text.as_tuple().exponent)
        scaled = int(text.scaleb(scale))
        return bytes([0x6A, 2, 38, scale]) + bytes([0 if scaled < 0 else 1]) + abs(scaled).to_bytes(16, "little")
    raise ValueError("unknown variant base " + base)


def done(status, count=0, token=0xFD):
    return struct.pack("<BHHQ", token, status, 0xC1, count)


def message(token, desc):
    text = desc.get("text", "")
    body = struct.pack("<iBB", desc.get("number", 50000), desc.get("state", 1),
                       desc.get("class", 16 if token == 0xAA else 0))
    body += us_varchar(text) + b_varchar(desc.get("server", "peer")) + b_varchar(desc.get("proc", ""))
    body += struct.pack("<i", desc.get("line", 1))
    return bytes([token]) + struct.pack("<H", len(body)) + body


def env_change(kind, new, old):
    body = bytes([kind]) + new + old
    return bytes([0xE3]) + struct.pack("<H", len(body)) + body


class Session(threading.Thread):
    def __init__(self, server, sock, spid):
        super().__init__(daemon=True)
        self.server, self.wire, self.spid = server, Wire(sock), spid
        self.trancount = 0
        self.spid_reads = 0
        self.sock = sock

    def log(self, entry):
        entry["spid"] = self.spid
        self.server.log(entry)

    def run(self):
        try:
            self.serve()
        except EOFError:
            pass
        except (ConnectionError, ssl.SSLError, OSError) as error:
            print("session %d ended: %r" % (self.spid, error), file=sys.stderr)
        finally:
            try:
                self.sock.close()
            except OSError:
                pass

    def serve(self):
        scenario = self.server.scenario
        kind, payload = self.wire.read_message()
        if scenario.get("silent"):
            while self.sock.recv(4096):
                pass
            return
        if kind != PKT_PRELOGIN:
            raise EOFError()
        client_encryption = self.prelogin_option(payload, 1)
        self.log({"kind": "prelogin", "encryption": client_encryption})
        tls = scenario.get("tls")
        answer = (1 if client_encryption in (1, 3) else 0) if tls else scenario.get("encryption", 2)
        self.wire.send_message(PKT_REPLY, self.prelogin_reply(answer))
        encrypt_all = False
        if tls and answer in (1, 3) or (tls and client_encryption == 0):
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(tls["cert"], tls["key"])
            context.num_tickets = 0
            # Servers of TDS 7.x negotiate TLS 1.2 inside PRELOGIN; the client sends a 1.3 Finished unwrapped.
            context.maximum_version = ssl.TLSVersion.TLSv1_2
            self.wire.handshake(context)
            encrypt_all = answer in (1, 3)
        kind, payload = self.wire.read_message()
        if kind != PKT_LOGIN7:
            raise EOFError()
        self.log(self.parse_login(payload))
        if not encrypt_all:
            self.wire.tls = None
        login = scenario.get("login", {})
        refusals = login.get("errors", [login["error"]] if "error" in login else [])
        if refusals:
            self.wire.send_message(PKT_REPLY, b"".join(message(0xAA, r) for r in refusals) + done(DONE_ERROR))
            return
        delay = scenario.get("login_delay")
        if delay and self.spid - scenario.get("spid", 53) >= delay["after"]:
            time.sleep(delay["seconds"])
        self.wire.send_message(PKT_REPLY, self.login_reply())
        while True:
            kind, payload = self.wire.read_message()
            if kind == PKT_ATTENTION:
                self.log({"kind": "attention"})
                self.wire.send_message(PKT_REPLY, done(DONE_ATTN))
                continue
            if kind != PKT_BATCH:
                self.log({"kind": "other", "type": kind})
                self.wire.send_message(PKT_REPLY, message(0xAA, {"number": 50000, "text": "unsupported request"}) + done(DONE_ERROR))
                continue
            headers = struct.unpack("<I", payload[:4])[0]
            text = payload[headers:].decode("utf-16-le", "surrogatepass")
            self.log({"kind": "batch", "text": text})
            if not self.answer(text):
                return

    @staticmethod
    def prelogin_option(payload, wanted):
        at = 0
        while payload[at] != 0xFF:
            token, offset, length = payload[at], *struct.unpack(">HH", payload[at + 1:at + 5])
            if token == wanted and length:
                return payload[offset]
            at += 5
        return None

    @staticmethod
    def prelogin_reply(encryption):
        options = [(0, bytes([16, 0, 0x10, 0x3E, 0, 0])), (1, bytes([encryption])), (2, b"\x00"), (3, b""), (4, b"\x00")]
        offset = len(options) * 5 + 1
        head, body = b"", b""
        for token, data in options:
            head += struct.pack(">BHH", token, offset + len(body), len(data))
            body += data
        return head + b"\xff" + body

    @staticmethod
    def parse_login(payload):
        def field(index):
            offset, length = struct.unpack("<HH", payload[36 + index * 4:40 + index * 4])
            return payload[offset:offset + length * 2]

        password = bytes(((((b ^ 0xA5) << 4) & 0xF0) | ((b ^ 0xA5) >> 4)) for b in field(2))
        names = ["host", "user", "password", "app", "server", "unused", "library", "language", "database"]
        entry = {"kind": "login", "tds_version": "%08x" % struct.unpack("<I", payload[4:8])[0],
                 "integrated": bool(payload[25] & 0x80)}
        for index, name in enumerate(names):
            if name != "unused":
                entry[name] = (password if name == "password" else field(index)).decode("utf-16-le", "replace")
        return entry

    def login_reply(self):
        database = env_change(1, b_varchar("master"), b_varchar("master"))
        collation = env_change(7, bytes([5]) + COLLATION, b"\x00")
        ack_body = bytes([1]) + bytes([0x74, 0, 0, 4]) + b_varchar("Peer") + bytes([16, 0, 0x10, 0x3E])
        ack = bytes([0xAD]) + struct.pack("<H", len(ack_body)) + ack_body
        size = env_change(4, b_varchar(str(PACKET_SIZE)), b_varchar(str(PACKET_SIZE)))
        info = message(0xAB, {"number": 5701, "class": 0, "text": "Changed database context to 'master'."})
        return database + info + collation + ack + size + done(0)

    def answer(self, text):
        if re.match(r"^\s*BEGIN TRAN", text, re.IGNORECASE):
            self.trancount += 1
        elif re.match(r"^\s*(COMMIT|ROLLBACK|IF @@TRANCOUNT > 0 ROLLBACK)", text, re.IGNORECASE):
            self.trancount = 0
        reply = self.server.reply_for(text, self)
        out = b""
        for item in reply:
            if "cut" in item:
                if out:
                    self.wire.send_message(PKT_REPLY, out)
                self.sock.shutdown(socket.SHUT_RDWR)
                return False
            if "stall" in item:
                if out:
                    self.wire._send_raw(struct.pack(">BBHHBB", PKT_REPLY, 0, len(out) + 8, 0, 1, 0) + out)
                while self.sock.recv(4096):
                    pass
                return False
            if "sleep" in item:
                time.sleep(item["sleep"])
                continue
            out += self.item(item)
        out += done(0)
        self.wire.send_message(PKT_REPLY, out, self.spid)
        return True

    def item(self, item):
        if "columns" in item:
            columns = [Column(desc) for desc in item["columns"]]
            out = bytes([0x81]) + struct.pack("<H", len(columns))
            for column in columns:
                out += column.metadata()
            for row in item.get("rows", []):
                out += b"\xd1" + b"".join(column.value(v) for column, v in zip(columns, row))
                if len(row) < len(columns):
                    break
            if item.get("error_after_rows"):
                out += message(0xAA, item["error_after_rows"])
                return out + done(DONE_MORE | DONE_ERROR)
            return out + done(DONE_MORE | DONE_COUNT, len(item.get("rows", [])))
        if "info" in item:
            return message(0xAB, dict({"class": 0}, **item["info"]))
        if "error" in item:
            return message(0xAA, item["error"])
        if "done" in item:
            desc = item["done"]
            status = DONE_MORE | (DONE_COUNT if "count" in desc else 0) | (DONE_ERROR if desc.get("error") else 0)
            return done(status, desc.get("count", 0))
        if "status" in item:
            return bytes([0x79]) + struct.pack("<i", item["status"])
        raise ValueError("unknown item %r" % item)


DEFAULT_RULES = [
    {"match": r"^SET (XACT_ABORT|NOCOUNT) (ON|OFF);?$", "reply": []},
    {"match": r"^SET TRANSACTION ISOLATION LEVEL [A-Z ]+$", "reply": []},
    {"match": r"^SELECT @@TRANCOUNT$", "reply": "trancount"},
    {"match": r"^SELECT @@SPID;?$", "reply": "spid"},
    {"match": r"^SELECT SERVERPROPERTY\('EditionID'\);?$",
     "reply": [{"columns": [{"name": "", "type": "variant"}], "rows": [[["int4", 1872460670]]]}]},
    {"match": r"^SELECT SERVERPROPERTY\('ProductVersion'\) AS ProductVersion;?$",
     "reply": [{"columns": [{"name": "ProductVersion", "type": "variant"}], "rows": [[["nvarchar", "16.0.4135.4"]]]}]},
    {"match": r"^SELECT SERVERPROPERTY\('Edition'\);?$",
     "reply": [{"columns": [{"name": "", "type": "variant"}], "rows": [[["nvarchar", "Developer Edition (64-bit)"]]]}]},
    {"match": r"^SELECT SERVERPROPERTY\('\w+'\);?$",
     "reply": [{"columns": [{"name": "", "type": "variant"}], "rows": [[None]]}]},
    {"match": r"^SELECT 0$", "reply": [{"columns": [{"name": "", "type": "int4"}], "rows": [[0]]}]},
    {"match": r"^KILL \d+$", "reply": []},
    {"match": r"^IF @@TRANCOUNT > 0 ROLLBACK", "reply": []},
    {"match": r"^(BEGIN|COMMIT|ROLLBACK) TRAN", "reply": []},
]


class Server:
    def __init__(self, scenario):
        self.scenario = scenario
        self.lock = threading.Lock()
        self.rules = [dict(rule) for rule in scenario.get("rules", [])] + [dict(rule) for rule in DEFAULT_RULES]
        self.sessions = 0
        self.log_file = open(scenario["log"], "a", encoding="utf-8", errors="backslashreplace") if scenario.get("log") else None

    def log(self, entry):
        if self.log_file:
            with self.lock:
                self.log_file.write(json.dumps(entry, ensure_ascii=False) + "\n")
                self.log_file.flush()

    def reply_for(self, text, session=None):
        with self.lock:
            for rule in self.rules:
                if rule.get("times", 1) <= 0:
                    continue
                if re.search(rule["match"], text, re.DOTALL):
                    if "times" in rule:
                        rule["times"] -= 1
                    reply = rule["reply"]
                    if reply == "trancount":
                        return [{"columns": [{"name": "", "type": "int4"}], "rows": [[session.trancount if session else 0]]}]
                    if reply == "spid":
                        spid = session.spid if session else 0
                        if session and self.scenario.get("spid_drift"):
                            session.spid_reads += 1
                            spid += 1000 if session.spid_reads > 1 else 0
                        return [{"columns": [{"name": "", "type": "int2"}], "rows": [[spid]]}]
                    return reply
        return [{"error": {"number": 50000, "class": 16, "text": "The peer has no rule for this batch"}}]

    def serve(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", self.scenario.get("port", 0)))
        listener.listen(16)
        with open(self.scenario["port_file"] + ".tmp", "w") as f:
            f.write(str(listener.getsockname()[1]))
        import os
        os.rename(self.scenario["port_file"] + ".tmp", self.scenario["port_file"])
        while True:
            sock, _ = listener.accept()
            with self.lock:
                self.sessions += 1
                spid = self.scenario.get("spid", 53) + self.sessions - 1
            Session(self, sock, spid).start()


if __name__ == "__main__":
    with open(sys.argv[1], encoding="utf-8") as f:
        Server(json.load(f)).serve()
