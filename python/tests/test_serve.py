"""molvard serve as a cone search service, asked by pyvo as a user would:
the rows molvard select gives, the standard's errors, limits, a clean stop."""

import re
import signal
import socket
import subprocess
import time
import urllib.error
import urllib.request

import numpy as np
import pytest

pyvo = pytest.importorskip("pyvo", reason="python3-pyvo (scripts/packages.txt) is needed")

from conftest import molvard_lines, program  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture(scope="module")
def service(tmp_path_factory):
    """A store of rows around RA 0, the north pole and tile edges, served."""
    d = tmp_path_factory.mktemp("serve")
    rng = np.random.default_rng(3)
    lines = ["id,ra,dec,mag"]
    centres = [(0.0, 10.0), (359.9, -5.0), (45.0, 89.8), (10.25, 45.5)]
    i = 0
    for ra0, dec0 in centres:
        for _ in range(300):
            ra = (ra0 + rng.uniform(-0.4, 0.4)) % 360
            dec = min(90.0, max(-90.0, dec0 + rng.uniform(-0.3, 0.3)))
            lines.append(f"{i},{ra!r},{dec!r},{'' if i % 9 == 0 else round(rng.uniform(10, 20), 3)}")
            i += 1
    (d / "cat.csv").write_text("\n".join(lines) + "\n")
    store = d / "sky"
    subprocess.run([program("molvard"), "partition", store, d / "cat.csv"], check=True,
                   capture_output=True)
    port = free_port()
    proc = subprocess.Popen(
        [program("molvard"), "serve", "--store", f"sky={store}", "--port", str(port),
         "--max-radius", "2", "--max-rows", "200"],
        stderr=subprocess.PIPE)
    url = f"http://127.0.0.1:{port}"
    for _ in range(100):
        try:
            urllib.request.urlopen(url + "/sky/availability", timeout=1).read()
            break
        except OSError:
            time.sleep(0.05)
    yield url, store, proc
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=10)


@pytest.mark.parametrize("ra,dec,radius", [(0.0, 10.0, 0.3), (359.95, -5.0, 0.2),
                                           (45.0, 90.0, 0.25), (10.25, 45.5, 0.15)])
def test_pyvo_gets_the_rows_select_gives(service, ra, dec, radius):
    url, store, _ = service
    table = pyvo.dal.SCSService(url + "/sky/scs").search(pos=(ra, dec), radius=radius).to_table()
    lines = molvard_lines("select", store, "cone", repr(ra), repr(dec), repr(radius))
    expected = [line.split(",") for line in lines[1:]]
    assert len(table) == len(expected) > 0
    assert [int(x) for x in table["id"]] == [int(r[0]) for r in expected]
    assert list(table["ra"]) == [float(r[1]) for r in expected]
    assert list(table["dec"]) == [float(r[2]) for r in expected]
    for got, row in zip(table["mag"], expected):
        assert (np.ma.is_masked(got) and row[3] == "") or float(got) == float(row[3])


@pytest.mark.parametrize("query,says", [
    ("RA=10&DEC=45", "SR is missing"),
    ("RA=ten&DEC=45&SR=0.1", "not a number"),
    ("RA=400&DEC=45&SR=0.1", "RA must be within"),
    ("RA=10&DEC=-91&SR=0.1", "DEC must be within"),
    ("RA=10&DEC=45&SR=5", "larger than this service allows"),
    ("RA=10&DEC=45&SR=0.1&VERB=7", "VERB must be"),
])
def test_bad_requests_get_the_standard_error(service, query, says):
    url, _, _ = service
    body = urllib.request.urlopen(f"{url}/sky/scs?{query}").read().decode()
    assert '<INFO name="QUERY_STATUS" value="ERROR">' in body and says in body, body
    assert '<INFO name="Error"' in body
    with pytest.raises(pyvo.dal.DALQueryError):
        pyvo.dal.scs.SCSQuery(url + "/sky/scs", **dict(p.split("=") for p in query.split("&"))).execute()


def test_limits_metadata_and_paths(service):
    url, store, _ = service
    # More rows than --max-rows: the first of them, and OVERFLOW after the table.
    body = urllib.request.urlopen(f"{url}/sky/scs?RA=0&DEC=10&SR=1.5").read().decode()
    assert body.count("<TR>") == 200 and 'value="OVERFLOW"' in body
    body = urllib.request.urlopen(f"{url}/sky/scs?RA=0&DEC=10&SR=1.5&MAXREC=7").read().decode()
    assert body.count("<TR>") == 7 and 'value="OVERFLOW"' in body
    # SR=0: the fields only; VERB=1 the main id and the position.
    body = urllib.request.urlopen(f"{url}/sky/scs?RA=0&DEC=10&SR=0").read().decode()
    assert "<TR>" not in body and 'ucd="meta.id;meta.main"' in body and body.count("<FIELD") == 4
    body = urllib.request.urlopen(f"{url}/sky/scs?RA=0&DEC=10&SR=0.1&VERB=1").read().decode()
    assert body.count("<FIELD") == 3 and "mag" not in body
    # No path from a request reaches the file system.
    for path in ["/../molvard-store.json", "/sky/../../etc/passwd", "/nosuch/scs?RA=1&DEC=1&SR=1",
                 "/sky%00/scs"]:
        with pytest.raises(urllib.error.HTTPError) as e:
            urllib.request.urlopen(url + path)
        assert e.value.code in (400, 404)
        assert b'name="Error"' in e.value.read()
    # A query string far beyond the limit: refused with the standard's error.
    with pytest.raises(urllib.error.HTTPError) as e:
        urllib.request.urlopen(f"{url}/sky/scs?RA={'1' * 1_000_000}")
    assert e.value.code == 414 and b'name="Error"' in e.value.read()


def test_page_and_capabilities(service):
    url, store, _ = service
    page = urllib.request.urlopen(url + "/").read().decode()
    rows = int(molvard_lines("info", store)[[l.startswith("rows:") for l in
                                               molvard_lines("info", store)].index(True)].split()[1])
    assert f'<span class="rows">{rows}</span>' in page and "/sky/scs?" in page and "<svg" in page
    # Nothing fetched from elsewhere: no script, style sheet or image link.
    assert "<script" not in page and "<link" not in page and not re.search(r'(src|href)="', page)
    count = molvard_lines("select", store, "cone", "10.25", "45.5", "0.2", "--count")[0]
    answer = urllib.request.urlopen(f"{url}/sky/page?RA=10.25&DEC=45.5&SR=0.2").read().decode()
    assert f'<span id="count">{count}</span>' in answer
    caps = urllib.request.urlopen(url + "/sky/capabilities").read().decode()
    assert "ivo://ivoa.net/std/ConeSearch" in caps and f"{url}/sky/scs?" in caps


def test_sigterm_stops_it_cleanly(service):
    url, _, proc = service
    proc.send_signal(signal.SIGTERM)
    assert proc.wait(timeout=10) == 0
    log = proc.stderr.read().decode()
    assert "/sky/scs?" in log and " 200 rows=" in log and "ms=" in log
