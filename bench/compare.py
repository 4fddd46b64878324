"""Runs dbexec2 and the servers' own clients in turn, and prints medians and ratios. Started by scripts/bench."""

import argparse
import os
import shutil
import statistics
import subprocess
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
WORKS = ("postgres", "mariadb", "sqlserver", "comment", "batches", "start", "quotes", "files")
FILES = 10_000
# 100,000 rows made by the query itself, so that the case needs no table.
COUNTED = ("WITH d AS (SELECT v FROM (VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)) t(v))\n"
           "SELECT n, N'label ' + CAST(n AS nvarchar(7)) AS label, CAST(n AS float) / 7 AS ratio\n"
           "FROM (SELECT a.v + b.v * 10 + c.v * 100 + e.v * 1000 + f.v * 10000 + 1 AS n\n"
           "      FROM d a CROSS JOIN d b CROSS JOIN d c CROSS JOIN d e CROSS JOIN d f) AS s")


class Bench:
    def __init__(self, options):
        self.options = options
        self.folder = Path(options.folder)
        self.output = self.folder / "output"
        # Not Debian's psql wrapper, which is a Perl script and would flatter us.
        self.psql = [options.psql, "-X", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p", options.postgres_port,
                     "-U", options.user, "-d", "postgres"]
        self.mariadb = ["mariadb", "--no-defaults", "-h", "127.0.0.1", "-P", options.mariadb_port,
                        "-u", options.user, "demo"]

    def script(self, text):
        path = self.folder / f"script-{hash(text):x}.sql"
        path.write_text(text)
        return path

    def tool(self, server, text, export=True):
        address, database, user, password = (f"127.0.0.1:{self.options.postgres_port}", "postgres",
                                             self.options.user, os.environ["PGPASSWORD"])
        if server == "MYSQL":
            address, database = f"127.0.0.1:{self.options.mariadb_port}", "demo"
        elif server == "MSSQLSRV":
            address, database, user, password = self.tds
        return [self.options.program, "-i", self.script(text), "-s", address, "-t", server, "-d", database,
                "-u", user, "-p", password, *(["-o", self.output] if export else [])]

    def tsql(self, text):
        """FreeTDS's client on the T-SQL server, reading `text` as its input."""
        address, database, user, password = self.tds
        host, port = address.split(",")
        return [self.options.tsql, "-H", host, "-p", port, "-U", user, "-P", password, "-D", database], \
            self.script(text + "\ngo\n")

    def clear(self):
        self.output.unlink(missing_ok=True)

    def seconds(self, command, before=None):
        """The wall time of one run; `before` readies its place untimed (by default, removes the last output)."""
        command, given = command if isinstance(command, tuple) else (command, None)
        (before or self.clear)()
        # Standard error goes to a file: tsql tells there of its default database, which does not belong in the table.
        with open(self.folder / "console", "wb") as console, open(self.folder / "errors", "wb") as errors, \
                open(given or os.devnull, "rb") as stdin:
            start = time.perf_counter()
            subprocess.run(command, stdin=stdin, stdout=console, stderr=errors, check=True)
            return time.perf_counter() - start

    def peak_megabytes(self, command, before=None):
        report = self.folder / "peak"
        command, given = command if isinstance(command, tuple) else (command, None)
        self.seconds((["/usr/bin/time", "-f", "%M", "-o", report, *command], given), before)
        return int(report.read_text()) / 1024

    def last_words(self):
        lines = []
        for name in ("console", "errors"):
            lines += (self.folder / name).read_text(errors="replace").strip().splitlines()[-1:]
        return " ".join(lines)

    def compare(self, work, rounds, ours, peer, before=None, peer_before=None, files=0):
        """Medians of `rounds` turns, the tool first in every other turn, so that neither always runs on a cache
        the other has just warmed or on a disk still busy with the other's output."""
        try:
            self.seconds(ours, before)
        except subprocess.CalledProcessError:
            print(f"{work:<60}failed: {self.last_words()}", flush=True)
            return
        peak, peer_peak = self.peak_megabytes(ours, before), self.peak_megabytes(peer, peer_before)
        turns = []
        for turn in range(rounds):
            if turn % 2:
                peer_took = self.seconds(peer, peer_before)
                turns.append((self.seconds(ours, before), peer_took))
            else:
                turns.append((self.seconds(ours, before), self.seconds(peer, peer_before)))
        took, peer_took = (statistics.median(times) for times in zip(*turns))
        rate = f"{files / took:9,.0f} files/s" if files else ""
        print(f"{work:<60}{took:8.3f} s{peer_took:8.3f} s{took / peer_took:7.2f}"
              f"{peak:7.0f} MB{peer_peak:7.0f} MB{peak / peer_peak:7.2f}{rate}", flush=True)

    def many_files(self):
        """FILES results of one row each, written into a plain folder, ten folders deep, behind a chain of five folder
        links of the running account, and over the files of the run before, in a plain folder and fifteen folders
        deep."""
        script = "SELECT 1 AS n\nGO\n" * FILES
        base = self.folder / "files"
        shutil.rmtree(base, ignore_errors=True)
        deep = base.joinpath("deep", *(f"d{level}" for level in range(10)))
        deeper = base.joinpath("deeper", *(f"d{level}" for level in range(15)))
        for folder in ("plain", deep, "linked", "over", "new", deeper / "over", deeper / "new"):
            (base / folder).mkdir(parents=True)
        for link in range(5):
            (base / f"link{link}").symlink_to(f"link{link + 1}" if link < 4 else "linked")

        def tool(folder):
            return [*self.tool("POSTGRES", script, export=False), "-o", base / folder / "r.xml"]

        def fresh(folder):
            def empty():
                shutil.rmtree(base / folder)
                (base / folder).mkdir()
            return empty

        psql = self.script("".join(f"\\o {base / 'plain'}/p-{n}.html\nSELECT 1 AS n;\n" for n in range(FILES)))
        self.compare(f"{FILES:,} result files : psql -H, \\o for each", 5, tool("plain"),
                     [*self.psql, "-H", "-f", psql], fresh("plain"), fresh("plain"), FILES)
        self.compare(f"{FILES:,} result files, ten folders deep : a plain folder", 5, tool(deep), tool("plain"),
                     fresh(deep), fresh("plain"), FILES)
        self.compare(f"{FILES:,} result files, behind five links : a plain folder", 5, tool("link0"),
                     tool("plain"), fresh("linked"), fresh("plain"), FILES)
        # A repeated job: every run after the first writes over the files of the one before.
        self.compare(f"{FILES:,} result files over the last run's : new files", 5, tool("over"), tool("new"),
                     lambda: None, fresh("new"), FILES)
        # The earlier files' locks are tried before connecting and each is opened again, and neither walks its path:
        # the rerun costs the same at any depth, and what it cost the build before (--before), which tried no lock.
        deep_over = tool(deeper / "over")
        if self.options.before:
            self.compare(f"{FILES:,} result files over the last run's, 15 folders deep : the build before", 5,
                         deep_over, [self.options.before, *deep_over[1:]], lambda: None, lambda: None, FILES)
        else:
            self.compare(f"{FILES:,} result files over the last run's, 15 folders deep : in a plain folder", 5,
                         deep_over, tool("over"), lambda: None, lambda: None, FILES)

    def run(self):
        works = set(self.options.work or WORKS)
        self.tds = (self.options.tds_server or "").split()
        if works & {"sqlserver", "comment"} and len(self.tds) != 4:
            print("Not measuring the T-SQL server: no --tds-server 'host,port database user password'.")
            works -= {"sqlserver", "comment"}
        if "sqlserver" in works:
            self.seconds(self.tsql((HERE / "sqlserver.sql").read_text()))
        if works & {"postgres", "quotes", "batches", "start", "files"}:
            self.seconds([*self.psql, "-f", HERE / "postgres.sql"])
        if "mariadb" in works:
            self.seconds([*self.mariadb, "-e", (HERE / "mariadb.sql").read_text()])
        print(f"{'work : peer':<60}{'time':>10}{'peer':>10}{'ratio':>7}{'memory':>10}{'peer':>10}{'ratio':>7}")

        export = "SELECT * FROM mixed"
        if "postgres" in works:
            self.compare("1,000,000 rows from PostgreSQL : psql -H", 7, self.tool("POSTGRES", export),
                         [*self.psql, "-H", "-o", self.output, "-c", export])
        if "mariadb" in works:
            self.compare("1,000,000 rows from MariaDB : mariadb --xml", 7, self.tool("MYSQL", export),
                         [*self.mariadb, "--xml", "--binary-as-hex", "-e", export])
        if "sqlserver" in works:
            mixed = "SELECT * FROM dbo.mixed"
            self.compare("1,000,000 rows from the T-SQL server : tsql", 7, self.tool("MSSQLSRV", mixed),
                         self.tsql(mixed))
        if "comment" in works:
            # Every cell of a result names the text of its batch; its length must not cost per cell.
            comment = "/* " + "x" * (64 << 10) + " */\n"
            for work, text in (("100,000 rows from the T-SQL server : tsql", COUNTED),
                               ("100,000 rows, a 64 KB comment in the batch : tsql", comment + COUNTED)):
                self.compare(work, 7, self.tool("MSSQLSRV", text), self.tsql(text))
        for count in (10_000, 100_000) if "batches" in works else ():
            self.compare(f"{count:,} one-line batches : psql -f", 7 if count == 10_000 else 1,
                         self.tool("POSTGRES", "SELECT 1\nGO\n" * count, export=False),
                         [*self.psql, "-f", self.script("SELECT 1;\n" * count)])
        if "batches" in works and len(self.tds) == 4:
            self.compare("10,000 one-line batches on the T-SQL server : tsql", 7,
                         self.tool("MSSQLSRV", "SELECT 1\nGO\n" * 10_000, export=False),
                         self.tsql("SELECT 1\ngo\n" * 9_999 + "SELECT 1"))
        if "start" in works:
            self.compare("SELECT 1, start to exit : psql -c", 51, self.tool("POSTGRES", "SELECT 1"),
                         [*self.psql, "-c", "SELECT 1"])
            # A repeated job writes over the result of the run before, which costs what a new result does.
            self.compare("SELECT 1 over the last run's result : a new result", 51, self.tool("POSTGRES", "SELECT 1"),
                         self.tool("POSTGRES", "SELECT 1"), lambda: None)
        for megabytes in (4, 16) if "quotes" in works else ():
            quotes = f"""SELECT repeat('"', {megabytes << 20})"""
            self.compare(f"one value of {megabytes} MB of quotes : psql -H", 5, self.tool("POSTGRES", quotes),
                         [*self.psql, "-H", "-o", self.output, "-c", quotes])
        if "files" in works:
            self.many_files()


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__)
    for name in ("program", "psql", "postgres-port", "mariadb-port", "user", "folder"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--tsql", default="tsql", help="FreeTDS's client")
    parser.add_argument("--tds-server", help="'host,port database user password' of a T-SQL server")
    parser.add_argument("--before", help="an earlier build of the program, for the peer of the deep rerun's row")
    parser.add_argument("work", nargs="*", help=f"what to measure, of {', '.join(WORKS)}; by default all of it")
    arguments = parser.parse_args()
    if not set(arguments.work) <= set(WORKS):
        parser.error(f"unknown work: {' '.join(sorted(set(arguments.work) - set(WORKS)))}")
    Bench(arguments).run()
