#!/usr/bin/env python3
"""Makes assets/holidays-cn.txt, the statutory working-day data shipped with the alarm clock.

The source is the npm package chinese-days (MIT licence, see packaging/copyright): its
dist/chinese-days.json keys every public holiday ("holidays", days in lieu included) and
every weekend day worked in their place ("workdays") by date. The package is fetched with
`npm pack` into a temporary folder; nothing is installed. Run by a maintainer before a
release, after the State Council has published the next year's arrangement:

    python3 tools/make_workdays.py            # chinese-days 1.5.7
    python3 tools/make_workdays.py 1.6.0      # a newer release of the package

Needs npm (Debian package npm). The file is plain ASCII: a header line, the years it covers, then one line per run of
consecutive dates of one kind, "FIRST[..LAST] off|work".
"""
import datetime
import json
import pathlib
import subprocess
import sys
import tarfile
import tempfile

VERSION = sys.argv[1] if len(sys.argv) > 1 else "1.5.7"
OUT = pathlib.Path(__file__).resolve().parent.parent / "assets" / "holidays-cn.txt"


def fetch(version: str) -> dict:
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["npm", "pack", f"chinese-days@{version}", "--silent"], cwd=tmp, check=True,
                       stdout=subprocess.DEVNULL)
        (tgz,) = pathlib.Path(tmp).glob("chinese-days-*.tgz")
        with tarfile.open(tgz) as archive:
            member = archive.extractfile("package/dist/chinese-days.json")
            return json.load(member)


def runs(days: dict) -> list:
    """(first, last, kind) for each run of consecutive dates of one kind."""
    out = []
    for day in sorted(days):
        kind = days[day]
        if out and out[-1][2] == kind and out[-1][1] + datetime.timedelta(days=1) == day:
            out[-1] = (out[-1][0], day, kind)
        else:
            out.append((day, day, kind))
    return out


def main() -> None:
    data = fetch(VERSION)
    days = {}
    for key in data["holidays"]:
        days[datetime.date.fromisoformat(key)] = "off"
    for key in data["workdays"]:
        day = datetime.date.fromisoformat(key)
        if day in days:
            sys.exit(f"{key} is both a holiday and a worked day")
        days[day] = "work"
    first = min(d.year for d in days)
    last = max(d.year for d in days if days[d] == "off")
    lines = [
        "tolvane-workdays 1",
        f"# China's public holidays (off) and the weekend days worked in their place (work),",
        f"# {first} to {last}, from the npm package chinese-days {VERSION} (MIT licence).",
        f"# Made by tools/make_workdays.py; do not edit by hand.",
        f"years {first}-{last}",
    ]
    for start, end, kind in runs(days):
        span = start.isoformat() if start == end else f"{start.isoformat()}..{end.isoformat()}"
        lines.append(f"{span} {kind}")
    OUT.write_text("\n".join(lines) + "\n", encoding="ascii")
    print(f"{OUT}: {first}-{last}, {len(days)} dates")


if __name__ == "__main__":
    main()
